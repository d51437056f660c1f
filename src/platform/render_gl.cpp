#include "platform/render_gl.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <imgui.h>
#undef Status  // Xlib's, which would hide ours

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/damage_history.h"
#include "platform/draw_plan.h"
#include "platform/raster_soft.h"
#include "platform/texel_scan.h"

namespace tavro {

namespace {

// A frame drawn in part is drawn in at most this many rectangles: each costs one pass over
// the draw commands, and on the copy path one transfer to the window.
constexpr std::size_t kPieces = 8;

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec4 u_xform;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = vec4(a_pos * u_xform.xy + u_xform.zw, 0.0, 1.0);
}
)";

const char* const kFragmentShader = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_tex;
out vec4 o_color;
void main() {
    o_color = v_color * texture(u_tex, v_uv);
}
)";

bool has_word(const char* list, std::string_view word) {
    if (!list) return false;
    for (std::string_view rest(list); !rest.empty();) {
        const std::size_t end = rest.find(' ');
        if (rest.substr(0, end) == word) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// How the window's back buffer is brought up to date and shown.
enum class Present {
    // The back buffer is never swapped; the changed rectangles are copied to the window
    // (GLX_MESA_copy_sub_buffer, which Mesa's software driver offers on any X server).
    CopyRects,
    // Swapped buffers whose age the platform tells (GLX or EGL buffer age), with the
    // changed rectangles passed along where EGL takes them.
    Age,
    // Nothing known of the back buffer after a swap: every changed frame is drawn whole.
    Whole,
};

// The window system's side of presenting: GLX or EGL, whichever SDL made the context with.
struct Surface {
    Present mode = Present::Whole;
    Display* glx_display = nullptr;
    GLXDrawable glx_drawable = 0;
    PFNGLXCOPYSUBBUFFERMESAPROC copy_sub_buffer = nullptr;
    bool glx_age = false;
    EGLDisplay egl_display = EGL_NO_DISPLAY;
    EGLSurface egl_surface = EGL_NO_SURFACE;
    PFNEGLQUERYSURFACEPROC egl_query_surface = nullptr;
    PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC egl_swap_damage = nullptr;

    // Looks at the current context. GLX first: its function lookup answers for any name,
    // so EGL names are asked for only when no GLX context is current.
    void probe() {
        if (glXGetCurrentContext()) {
            glx_display = glXGetCurrentDisplay();
            glx_drawable = glXGetCurrentDrawable();
            int screen = 0;
            glXQueryContext(glx_display, glXGetCurrentContext(), GLX_SCREEN, &screen);
            const char* ext = glXQueryExtensionsString(glx_display, screen);
            glx_age = has_word(ext, "GLX_EXT_buffer_age");
            if (has_word(ext, "GLX_MESA_copy_sub_buffer"))
                copy_sub_buffer = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(
                    glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
            mode = glx_age ? Present::Age : copy_sub_buffer ? Present::CopyRects : Present::Whole;
            return;
        }
        auto current_display = reinterpret_cast<PFNEGLGETCURRENTDISPLAYPROC>(
            SDL_GL_GetProcAddress("eglGetCurrentDisplay"));
        auto current_surface = reinterpret_cast<PFNEGLGETCURRENTSURFACEPROC>(
            SDL_GL_GetProcAddress("eglGetCurrentSurface"));
        auto query_string =
            reinterpret_cast<PFNEGLQUERYSTRINGPROC>(SDL_GL_GetProcAddress("eglQueryString"));
        egl_query_surface =
            reinterpret_cast<PFNEGLQUERYSURFACEPROC>(SDL_GL_GetProcAddress("eglQuerySurface"));
        if (!current_display || !current_surface || !query_string || !egl_query_surface) return;
        egl_display = current_display();
        egl_surface = current_surface(EGL_DRAW);
        if (egl_display == EGL_NO_DISPLAY || egl_surface == EGL_NO_SURFACE) return;
        const char* ext = query_string(egl_display, EGL_EXTENSIONS);
        if (!has_word(ext, "EGL_EXT_buffer_age")) return;
        mode = Present::Age;
        const char* swap =
            has_word(ext, "EGL_KHR_swap_buffers_with_damage")   ? "eglSwapBuffersWithDamageKHR"
            : has_word(ext, "EGL_EXT_swap_buffers_with_damage") ? "eglSwapBuffersWithDamageEXT"
                                                                : nullptr;
        if (swap)
            egl_swap_damage =
                reinterpret_cast<PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC>(SDL_GL_GetProcAddress(swap));
    }

    // The age of the back buffer: 1 when it holds the frame on screen, 0 when unknown.
    int age() const {
        if (mode == Present::CopyRects) return 1;
        if (mode != Present::Age) return 0;
        if (glx_age) {
            unsigned v = 0;
            glXQueryDrawable(glx_display, glx_drawable, GLX_BACK_BUFFER_AGE_EXT, &v);
            return static_cast<int>(v);
        }
        EGLint v = 0;
        if (!egl_query_surface(egl_display, egl_surface, EGL_BUFFER_AGE_EXT, &v)) return 0;
        return v;
    }
};

class GlRenderer final : public Renderer {
  public:
    GlRenderer(SDL_Window* w, SDL_GLContext c) : win_(w), gl_(c) {}
    ~GlRenderer() override {
        SDL_GL_MakeCurrent(win_, gl_);
        for (auto& [t, tex] : textures_) glDeleteTextures(1, &t);
        if (frame_fbo_) glDeleteFramebuffers(1, &frame_fbo_);
        if (frame_tex_) glDeleteTextures(1, &frame_tex_);
        if (vao_) glDeleteVertexArrays(1, &vao_);
        if (vbo_) glDeleteBuffers(1, &vbo_);
        if (ebo_) glDeleteBuffers(1, &ebo_);
        if (program_) glDeleteProgram(program_);
        SDL_GL_DeleteContext(gl_);
    }

    Status init() {
        GLuint vs = 0, fs = 0;
        auto stage = [](GLenum kind, const char* src, GLuint* out) {
            *out = glCreateShader(kind);
            glShaderSource(*out, 1, &src, nullptr);
            glCompileShader(*out);
            GLint ok = 0;
            glGetShaderiv(*out, GL_COMPILE_STATUS, &ok);
            return ok == GL_TRUE;
        };
        const bool compiled = stage(GL_VERTEX_SHADER, kVertexShader, &vs) &&
                              stage(GL_FRAGMENT_SHADER, kFragmentShader, &fs);
        if (compiled) {
            program_ = glCreateProgram();
            glAttachShader(program_, vs);
            glAttachShader(program_, fs);
            glLinkProgram(program_);
        }
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        GLint linked = 0;
        if (program_) glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        if (!compiled || linked != GL_TRUE) return err("opengl: shaders failed");
        xform_ = glGetUniformLocation(program_, "u_xform");
        glUseProgram(program_);
        glUniform1i(glGetUniformLocation(program_, "u_tex"), 0);

        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glGenBuffers(1, &ebo_);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                              reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                              reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                              reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
        // The context is this renderer's alone: its state is set once.
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glEnable(GL_SCISSOR_TEST);
        glActiveTexture(GL_TEXTURE0);
        if (glGetError() != GL_NO_ERROR) return err("opengl: pipeline state failed");
        const auto* gl_name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const std::string_view renderer = gl_name ? gl_name : "";
        software_ = renderer.find("llvmpipe") != std::string_view::npos ||
                    renderer.find("softpipe") != std::string_view::npos;
        surface_.probe();
        return {};
    }

    const char* name() const override { return "opgl"; }
    const char* backend() const override { return "OpenGL"; }

    using Renderer::create_texture;
    Result<TextureId> create_texture(int w, int h, const std::uint8_t* rgba,
                                     TextureFilter filter) override {
        if (w <= 0 || h <= 0) return err("opengl: bad texture size");
        if (software_) {
            const TextureId id = cpu_.create_texture(w, h, rgba, filter == TextureFilter::Nearest);
            if (!id) return err("opengl: no texture");
            return id;
        }
        GLuint t = 0;
        glGenTextures(1, &t);
        if (!t) return err("opengl: no texture");
        glBindTexture(GL_TEXTURE_2D, t);
        const GLint f = filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        const bool white = all_white(rgba, w, h, w * 4);
        if (white) {
            const std::vector<std::uint8_t> a = alpha_of(rgba, w, h, w * 4);
            keep_alpha_only(w, h, a.data());
        } else {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        }
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &t);
            return err("opengl: texture upload failed");
        }
        textures_[t] = {w, h, white,
                        filter == TextureFilter::Linear && !white && all_opaque(rgba, w, h, w * 4)};
        return reinterpret_cast<TextureId>(static_cast<std::uintptr_t>(t));
    }

    Status update_texture(TextureId id, int x, int y, int w, int h, const std::uint8_t* rgba,
                          int stride) override {
        if (software_) {
            if (!cpu_.update_texture(id, x, y, w, h, rgba, stride))
                return err("opengl: bad texture update");
            return {};
        }
        const GLuint t = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
        auto it = textures_.find(t);
        if (it == textures_.end() || !rgba || stride % 4) return err("opengl: bad texture update");
        GlTexture& tex = it->second;
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > tex.w - w || y > tex.h - h || stride < w * 4)
            return err("opengl: bad texture update");
        glBindTexture(GL_TEXTURE_2D, t);
        if (tex.alpha_only && all_white(rgba, w, h, stride)) {
            const std::vector<std::uint8_t> a = alpha_of(rgba, w, h, stride);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED, GL_UNSIGNED_BYTE, a.data());
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            return {};
        }
        if (tex.alpha_only) {
            // Colour arrives: the texture takes all four channels from now on.
            std::vector<std::uint8_t> a(static_cast<std::size_t>(tex.w) * tex.h);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, a.data());
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            const std::vector<std::uint8_t> full = white_with(a.data(), a.size());
            const GLint same[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, same);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex.w, tex.h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         full.data());
            tex.alpha_only = false;
        }
        if (tex.opaque) tex.opaque = all_opaque(rgba, w, h, stride);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return {};
    }

    // On a software driver the textures are the rasteriser's memory: each part is copied
    // straight in, with no image gathered first.
    Status update_texture_parts(TextureId id, std::span<const TexturePart> parts) override {
        if (!software_) return Renderer::update_texture_parts(id, parts);
        if (!cpu_.update_parts(id, parts)) return err("opengl: bad texture update");
        return {};
    }

    void destroy_texture(TextureId id) override {
        if (software_) return cpu_.destroy_texture(id);
        GLuint t = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
        if (textures_.erase(t)) glDeleteTextures(1, &t);
    }

    Status render(const ImDrawData& dd, std::uint32_t clear_rgb, const Damage& damage,
                  RgbaImage* capture) override {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(win_, &w, &h);
        if (w <= 0 || h <= 0) {
            lost_picture_ = lost_picture_ || !damage.empty();
            return {};
        }
        // Nothing changed: the window keeps its picture.
        if (damage.empty() && !capture) return {};
        if (w != width_ || h != height_) {
            // A resized back buffer holds nothing yet. Mesa's software driver learns of
            // the window's new size only at a swap: without one, it would go on drawing
            // into, and copying from, a buffer of the old size.
            if (surface_.mode == Present::CopyRects && width_ > 0) SDL_GL_SwapWindow(win_);
            width_ = w;
            height_ = h;
            history_.clear();
            lost_picture_ = true;
        }
        // This frame against the picture on screen, and what the back buffer lacks of it.
        const Damage changed = lost_picture_ ? Damage::whole() : damage;
        const Damage region = history_.region(changed, surface_.age());
        const std::vector<TextureRect> pieces =
            region.full ? std::vector<TextureRect>{} : cover_rects(region.rects, kPieces);
        if (software_)
            draw_on_cpu(dd, clear_rgb, changed, region, pieces);
        else if (region.full || !pieces.empty())
            draw(dd, clear_rgb, pieces);
        if (GLenum e = glGetError(); e != GL_NO_ERROR)
            return err("opengl: error " + std::to_string(e));
        if (capture) read_back(*capture);
        // A read-back alone (a screenshot of an unchanged window) shows nothing new.
        if (!damage.empty() || lost_picture_) present(changed);
        return {};
    }

  private:
    // The bound texture as alpha bytes alone, its colour read as white.
    static void keep_alpha_only(int w, int h, const std::uint8_t* alpha) {
        const GLint white[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, alpha);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }

    // The frame into the back buffer: whole, or piece by piece, each piece cleared and drawn
    // with the triangles that reach it.
    void draw(const ImDrawData& dd, std::uint32_t clear_rgb,
              const std::vector<TextureRect>& pieces) {
        glViewport(0, 0, width_, height_);
        glClearColor(((clear_rgb >> 16) & 255) / 255.0f, ((clear_rgb >> 8) & 255) / 255.0f,
                     (clear_rgb & 255) / 255.0f, 1.0f);
        // Window pixels run top-down, GL's bottom-up.
        auto scissor = [&](const TextureRect& r) { glScissor(r.x, height_ - r.y - r.h, r.w, r.h); };
        const DrawPlan plan = plan_draws(dd, width_, height_, pieces, picture_size_);
        // One upload of the frame's geometry, every list after the one before.
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(std::max(dd.TotalVtxCount, 1) * sizeof(ImDrawVert)),
                     nullptr, GL_STREAM_DRAW);
        GLintptr at = 0;
        for (int n = 0; n < dd.CmdListsCount; ++n) {
            const ImDrawList* l = dd.CmdLists[n];
            const auto bytes = static_cast<GLsizeiptr>(l->VtxBuffer.Size * sizeof(ImDrawVert));
            glBufferSubData(GL_ARRAY_BUFFER, at, bytes, l->VtxBuffer.Data);
            at += bytes;
        }
        if (!plan.own_indices) {
            glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(std::max(dd.TotalIdxCount, 1) * sizeof(ImDrawIdx)),
                         nullptr, GL_STREAM_DRAW);
            at = 0;
            for (int n = 0; n < dd.CmdListsCount; ++n) {
                const ImDrawList* l = dd.CmdLists[n];
                const auto bytes = static_cast<GLsizeiptr>(l->IdxBuffer.Size * sizeof(ImDrawIdx));
                glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, at, bytes, l->IdxBuffer.Data);
                at += bytes;
            }
        } else {
            glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(plan.indices.size() * sizeof(ImDrawIdx)),
                         plan.indices.data(), GL_STREAM_DRAW);
        }
        if (pieces.empty()) {
            scissor({0, 0, width_, height_});
            glClear(GL_COLOR_BUFFER_BIT);
        }
        const float fw = dd.DisplaySize.x > 0 ? dd.DisplaySize.x : 1,
                    fh = dd.DisplaySize.y > 0 ? dd.DisplaySize.y : 1;
        glUniform4f(xform_, 2.0f / fw, -2.0f / fh, -1.0f - dd.DisplayPos.x * (2.0f / fw),
                    1.0f + dd.DisplayPos.y * (2.0f / fh));
        GLuint bound = 0;
        for (const DrawStep& s : plan.steps) {
            switch (s.kind) {
                case DrawStep::Kind::Clear:
                    scissor(s.rect);
                    glClear(GL_COLOR_BUFFER_BIT);
                    break;
                case DrawStep::Kind::Callback:
                    if (s.cmd->UserCallback != ImDrawCallback_ResetRenderState)
                        s.cmd->UserCallback(s.list, s.cmd);
                    break;
                case DrawStep::Kind::Draw:
                case DrawStep::Kind::Picture: {
                    const GLuint t =
                        static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(s.texture));
                    if (!textures_.count(t)) break;
                    if (t != bound) {
                        glBindTexture(GL_TEXTURE_2D, t);
                        bound = t;
                    }
                    scissor(s.rect);
                    glDrawElementsBaseVertex(
                        GL_TRIANGLES, static_cast<GLsizei>(s.count),
                        sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                        reinterpret_cast<void*>(static_cast<std::uintptr_t>(s.first_index) *
                                                sizeof(ImDrawIdx)),
                        s.vertex_base);
                    break;
                }
            }
        }
    }

    // On a software driver the frame is drawn by the software rasteriser into a window
    // image kept between frames, and the back buffer takes the parts it lacks by a copy
    // through a texture of the window's size: the driver's own triangle set-up and
    // per-pixel shading cost several times the rasteriser's for the same pixels.
    void draw_on_cpu(const ImDrawData& dd, std::uint32_t clear_rgb, const Damage& changed,
                     const Damage& region, const std::vector<TextureRect>& pieces) {
        const std::size_t size = static_cast<std::size_t>(width_) * height_;
        const std::uint32_t clear = clear_rgb & 0xFFFFFFu;
        if (frame_.size() != size || changed.full) {
            frame_.assign(size, clear);
            cpu_.render(dd, frame_.data(), width_, height_, threads_);
        } else if (!changed.rects.empty()) {
            cpu_.render_rects(dd, frame_.data(), width_, height_, changed.rects, clear, threads_);
        }
        const std::vector<TextureRect> copy =
            region.full ? std::vector<TextureRect>{{0, 0, width_, height_}} : pieces;
        if (copy.empty()) return;
        if (!frame_tex_ || frame_w_ < width_ || frame_h_ < height_) {
            if (!frame_tex_) {
                glGenTextures(1, &frame_tex_);
                glGenFramebuffers(1, &frame_fbo_);
            }
            glBindTexture(GL_TEXTURE_2D, frame_tex_);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            frame_w_ = std::max(frame_w_, width_);
            frame_h_ = std::max(frame_h_, height_);
            // Unsized, so the driver may keep the texels as they come (B8G8R8A8) and take
            // them in with a plain copy.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame_w_, frame_h_, 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, nullptr);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_fbo_);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   frame_tex_, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        }
        // The texture holds the window's rows top-down, each part where it lies in the
        // window; the copy turns the rows over.
        glBindTexture(GL_TEXTURE_2D, frame_tex_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, width_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_fbo_);
        glDisable(GL_SCISSOR_TEST);
        for (const TextureRect& r : copy) {
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.x);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, r.y);
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.w, r.h, GL_BGRA, GL_UNSIGNED_BYTE,
                            frame_.data());
            glBlitFramebuffer(r.x, r.y, r.x + r.w, r.y + r.h, r.x, height_ - r.y, r.x + r.w,
                              height_ - r.y - r.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    }

    // The whole back buffer, which holds the whole frame whatever part of it was drawn.
    void read_back(RgbaImage& out) {
        if (readback_forced_to_fail()) {
            out = RgbaImage{};
            return;
        }
        RgbaImage img(width_, height_);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadBuffer(GL_BACK);
        std::vector<std::uint8_t> rows(img.pixels.size());
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        const std::size_t line = static_cast<std::size_t>(width_) * 4;
        for (int y = 0; y < height_; ++y)
            std::memcpy(&img.pixels[y * line], &rows[(height_ - 1 - y) * line], line);
        for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
        // A read-back that failed is the screenshot's failure only.
        out = glGetError() == GL_NO_ERROR ? std::move(img) : RgbaImage{};
    }

    // Shows the back buffer's new picture, `changed` being where it differs from the one on
    // screen.
    void present(const Damage& changed) {
        const std::vector<TextureRect> rects =
            changed.full ? std::vector<TextureRect>{{0, 0, width_, height_}}
                         : cover_rects(changed.rects, kPieces);
        switch (surface_.mode) {
            case Present::CopyRects:
                for (const TextureRect& r : rects)
                    surface_.copy_sub_buffer(surface_.glx_display, surface_.glx_drawable, r.x,
                                             height_ - r.y - r.h, r.w, r.h);
                break;
            case Present::Age:
                if (surface_.egl_swap_damage && !changed.full) {
                    std::vector<EGLint> flat;
                    for (const TextureRect& r : rects)
                        flat.insert(flat.end(), {r.x, height_ - r.y - r.h, r.w, r.h});
                    if (surface_.egl_swap_damage(surface_.egl_display, surface_.egl_surface,
                                                 flat.data(), static_cast<EGLint>(rects.size())))
                        break;
                }
                SDL_GL_SwapWindow(win_);
                break;
            case Present::Whole:
                SDL_GL_SwapWindow(win_);
                break;
        }
        history_.presented(changed);
        lost_picture_ = false;
    }

    SDL_Window* win_;
    SDL_GLContext gl_;
    Surface surface_;
    GLuint program_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0;
    GLint xform_ = -1;
    struct GlTexture {
        int w = 0, h = 0;
        bool alpha_only = false;  // one byte a texel, sampled as (1, 1, 1, a)
        bool opaque = false;      // smooth and every texel opaque: drawn as a picture
    };
    // Pictures are drawn as their triangles; what they hide is left out of the plan.
    PictureSize picture_size_ = [this](TextureId id) -> std::optional<std::pair<int, int>> {
        const auto it = textures_.find(static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id)));
        if (it == textures_.end() || !it->second.opaque) return std::nullopt;
        return std::make_pair(it->second.w, it->second.h);
    };
    std::unordered_map<GLuint, GlTexture> textures_;
    int width_ = 0, height_ = 0;  // of the back buffer as last drawn
    DamageHistory history_;
    bool lost_picture_ = true;          // the back buffer's picture is unknown: draw the next whole
    bool software_ = false;             // a CPU driver: frames are drawn by the software rasteriser
    SoftRaster cpu_;                    // its textures and its frames, on a software driver
    std::vector<std::uint32_t> frame_;  // the window as last drawn there, 0x00RRGGBB
    int threads_ = SoftRaster::default_threads();
    GLuint frame_tex_ = 0, frame_fbo_ = 0;  // the window-sized texture frames pass through
    int frame_w_ = 0, frame_h_ = 0;
};

}  // namespace

Result<std::unique_ptr<Renderer>> make_gl_renderer(SDL_Window* w) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) return err(std::string("opengl context: ") + SDL_GetError());
    SDL_GL_MakeCurrent(w, c);
    SDL_GL_SetSwapInterval(1);
    auto r = std::make_unique<GlRenderer>(w, c);
    if (auto st = r->init(); !st) return err(st.error());
    return std::unique_ptr<Renderer>(std::move(r));
}

}  // namespace tavro
