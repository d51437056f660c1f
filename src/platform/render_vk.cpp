/*
 * Draws the toolkit's triangles with Vulkan and shows them in an SDL window, drawing into a target
 * image only what changed since that image was last shown. init() picks a device and builds what
 * lives as long as the renderer; the swapchain is remade whenever the window's size calls for it.
 * A frame waits for the one before, acquires an image, turns damage into a draw plan, scales
 * pictures on the CPU, records, submits and presents. Texture uploads share the frame's single
 * command buffer and fence, so they wait for it too. On a CPU device, textures and target can be
 * linear host memory, shown through SurfacePresenter instead of a swapchain.
 */
#include "platform/render_vk.h"

#include <SDL2/SDL_vulkan.h>
#include <imgui.h>
#include <pixman.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/damage_history.h"
#include "platform/draw_plan.h"
#include "platform/gpu_adapter.h"
#include "platform/render_soft.h"
#include "platform/texel_scan.h"

// Vulkan structures are filled field by field after naming their type.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tavro {

namespace {

// A frame drawn in part is drawn in at most this many rectangles: each costs one pass over
// the draw commands.
constexpr std::size_t kPieces = 8;
// Drawn frames without a changing picture before its buffer is given back.
constexpr int kPictureBufferFrames = 60;

#include "mesh_frag.spv.h"
#include "mesh_vert.spv.h"

// Gives texts such as "vulkan: buffer failed (-2)". The callers test the result for being
// non-zero, because VK_SUCCESS is 0.
std::string vk_err(const char* what, VkResult r) {
    return std::string("vulkan: ") + what + " failed (" + std::to_string(static_cast<int>(r)) + ")";
}

// The result feeds select_adapter, and the Cpu value also opens the host-memory path in init().
// Device types without a case of their own become Other.
AdapterType type_of(VkPhysicalDeviceType t) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return AdapterType::IntegratedGpu;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return AdapterType::DiscreteGpu;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return AdapterType::VirtualGpu;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return AdapterType::Cpu;
        default:
            return AdapterType::Other;
    }
}

// A buffer with its own mapped memory. The size is the one asked for and is 0 while there is no
// buffer, so the test "size < needed" covers both the first creation and later growth. Nothing is
// freed by a destructor: drop_buffer() must be called.
struct Buffer {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    void* map = nullptr;
};

// A plain bundle of handles. Copying it copies the handles, not the objects, and no destructor
// frees them, so one copy alone may be destroyed: the one in textures_, once create_texture() has
// stored it there.
struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    int w = 0, h = 0;
    // Written by the host in place (a CPU device): the mapped first texel and the row
    // pitch. Null for an image filled through the staging buffer.
    std::uint8_t* texels = nullptr;
    VkDeviceSize pitch = 0;
    // Host-written and white (the font atlas): one byte a texel, its alpha, read as
    // (1, 1, 1, a).
    bool alpha_only = false;
    // Host-written with colour: kept as B8G8R8A8, the layout pixman scales fastest, and
    // whether every texel written so far is opaque.
    bool bgra = false;
    // write_texels() clears this and does not set it back. A texture that once took a translucent
    // texel therefore stays with ordinary sampling, even if that texel is later overwritten with
    // an opaque one.
    bool opaque = true;
    TextureFilter filter = TextureFilter::Linear;
};

// The image and its view both take their format from here, so they agree. Images in device memory
// have both flags false and get R8G8B8A8, the format make_device_image() creates.
VkFormat texture_format(const Texture& t) {
    return t.alpha_only ? VK_FORMAT_R8_UNORM
           : t.bgra     ? VK_FORMAT_B8G8R8A8_UNORM
                        : VK_FORMAT_R8G8B8A8_UNORM;
}

// The pixels of `r` (window pixels) of a picture through pixman's bilinear scaler, from
// `texels` (B8G8R8A8, rows `pitch` bytes apart) into `out` (rows packed, as `out_format`).
void scale_picture(const std::uint8_t* texels, int tw, int th, int pitch, const PictureMap& map,
                   const TextureRect& r, std::uint8_t* out, pixman_format_code_t out_format) {
    // Both pixman images wrap the memory they are given, without a copy. The target need not be
    // cleared, since the composite below writes every pixel of it. On a little-endian host
    // a8r8g8b8 lies in memory as the bytes B, G, R, A.
    pixman_image_t* dst = pixman_image_create_bits_no_clear(
        out_format, r.w, r.h, reinterpret_cast<std::uint32_t*>(out), r.w * 4);
    pixman_image_t* src = pixman_image_create_bits_no_clear(
        PIXMAN_a8r8g8b8, tw, th,
        reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(texels)), pitch);
    if (dst && src) {
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // Samples past the border repeat the edge texel, as the clamp-to-edge sampler does for
        // textures drawn by the pipeline.
        pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
        // One transform over window coordinates, the piece's pixels asked for where they
        // lie: the scaler starts each row at transform(x + 0.5) in exact 16.16 arithmetic
        // and steps by the same fixed amount, so a piece of damage gets exactly the pixels
        // the whole picture has there.
        pixman_transform_t m;
        pixman_transform_init_identity(&m);
        // The matrix takes window coordinates to texels: texel = scale * window + origin. For 200
        // texels shown over 400 window pixels from x = 100, the scale is 0.5 and the origin -50,
        // so the first pixel's centre 100.5 lands on texel coordinate 0.25.
        m.matrix[0][0] = pixman_double_to_fixed(map.scale_x);
        m.matrix[1][1] = pixman_double_to_fixed(map.scale_y);
        m.matrix[0][2] = pixman_double_to_fixed(map.origin_x);
        m.matrix[1][2] = pixman_double_to_fixed(map.origin_y);
        pixman_image_set_transform(src, &m);
        // The piece's window position goes in as the source offset and the target offset is 0, 0:
        // the transform sees true window coordinates while the output stays packed from the start
        // of its rows.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, r.x, r.y, 0, 0, 0, 0, r.w, r.h);
    }
    if (src) pixman_image_unref(src);
    if (dst) pixman_image_unref(dst);
}

// The constructor only stores its arguments, and init() must have succeeded before textures or
// frames are asked for. A failed init() leaves whatever it had made in the members, and the
// destructor's teardown() releases those that are set, so the steps of init() need no clean-up of
// their own.
class VkRenderer final : public Renderer {
  public:
    VkRenderer(SDL_Window* w, bool force_soft) : win_(w), force_soft_(force_soft) {}
    ~VkRenderer() override { teardown(); }

    const char* name() const override { return force_soft_ ? "warp" : "vulk"; }
    const char* backend() const override { return "Vulkan"; }

    Status init();
    using Renderer::create_texture;
    Result<TextureId> create_texture(int w, int h, const std::uint8_t* rgba,
                                     TextureFilter filter) override;
    Status update_texture_rects(TextureId id, std::span<const TextureRect> rects,
                                const std::uint8_t* image, int stride) override;
    Status update_texture(TextureId id, int x, int y, int w, int h, const std::uint8_t* rgba,
                          int stride) override;
    Status update_texture_parts(TextureId id, std::span<const TexturePart> parts) override;
    void destroy_texture(TextureId id) override;
    Status render(const ImDrawData& dd, std::uint32_t clear_rgb, const Damage& damage,
                  RgbaImage* capture) override;

  private:
    Status make_swapchain();
    Status make_target(VkExtent2D ext);
    Status make_framebuffers();
    void drop_swapchain();
    Status make_pipeline();
    Result<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags want);
    // Host-visible, coherent memory for `req`, allocated into `mem` and mapped at `map`.
    Status host_memory(const VkMemoryRequirements& req, const char* what, VkDeviceMemory& mem,
                       void*& map);
    // A linear 2D image in host memory, bound and mapped: its first texel and row pitch.
    struct HostImage {
        // The subresource's offset is already added in. The mapping's own start is not kept, as
        // freeing the memory ends the mapping.
        std::uint8_t* texels = nullptr;
        VkDeviceSize pitch = 0;
    };
    Result<HostImage> make_linear_host_image(VkFormat format, VkExtent2D ext,
                                             VkImageUsageFlags usage, VkImageLayout initial,
                                             const char* what, VkImage& image, VkDeviceMemory& mem);
    Status make_buffer(Buffer& b, VkDeviceSize size, VkBufferUsageFlags usage);
    void drop_buffer(Buffer& b);
    Status upload(Texture& t, int x, int y, int w, int h, const std::uint8_t* rgba, int stride,
                  bool first);
    Status one_shot(const std::function<void(VkCommandBuffer)>& record);
    Status copy_staged(Texture& t, std::span<const VkBufferImageCopy> regions, bool first);
    Status make_host_image(Texture& t, const std::uint8_t* rgba);
    Status make_view(Texture& t);
    void point_set_at(const Texture& t);
    Status take_colour(Texture& t);
    Status make_device_image(Texture& t, const std::uint8_t* rgba);
    void write_texels(Texture& t, int x, int y, int w, int h, const std::uint8_t* rgba, int stride);
    Result<std::optional<std::uint32_t>> acquire(int dw, int dh);
    void record_frame(std::uint32_t index, const ImDrawData& dd, const DrawPlan& plan, bool whole,
                      const TextureRect& area, std::uint32_t clear_rgb);
    void copy_picture(std::uint32_t index, const TextureRect& r, VkDeviceSize at);
    Status scale_pictures(const DrawPlan& plan);
    Status present(std::uint32_t index, const Damage& damage);
    void teardown();

    SDL_Window* win_;
    bool force_soft_;
    VkInstance inst_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkPhysicalDevice phys_ = VK_NULL_HANDLE;
    VkDevice dev_ = VK_NULL_HANDLE;
    // One family serves both drawing and presenting, so exclusive sharing is enough and no image
    // has to change owner between queues.
    std::uint32_t qfam_ = 0;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer cmd_ = VK_NULL_HANDLE;
    // Signalled while the device has nothing of ours to do. It guards the command buffer, the
    // host-visible buffers and host-written texels, which means at most one submission is in
    // flight and all of them exist only once.
    VkFence fence_ = VK_NULL_HANDLE;
    // Acquiring an image signals the first and the frame's submission waits on it; the submission
    // signals the second and the present waits on that. With a host target neither takes part.
    VkSemaphore acquired_ = VK_NULL_HANDLE, finished_ = VK_NULL_HANDLE;

    VkSwapchainKHR swap_ = VK_NULL_HANDLE;
    VkFormat format_ = VK_FORMAT_B8G8R8A8_UNORM;
    // The size the images were made for. acquire() compares it with the window's drawable size to
    // decide whether they must be made again.
    VkExtent2D extent_{0, 0};
    std::vector<VkImage> images_;
    std::vector<VkImageView> views_;
    std::vector<VkFramebuffer> fbs_;
    // Each swap image keeps its picture between presents (the swapchain is not clipped),
    // so a frame draws into an image only what changed since that image was last shown:
    // `held_` is the number of the present each image last took part in (0: none yet).
    std::vector<std::uint64_t> held_;
    // Raised before its value is stored in held_, so the first present is number 1 and 0 stays
    // free to mean that an image has not been shown.
    std::uint64_t presents_ = 0;
    DamageHistory history_;
    bool lost_picture_ = false;  // a frame was not presented: the next one is drawn whole
    // A CPU device draws into one linear image of its own in host memory, whose changed
    // rectangles go to the window as the soft renderer's do (the X server's shared image):
    // its window system code would send the whole of every presented image over the X
    // connection. The image always holds the frame on screen.
    std::optional<SurfacePresenter> host_present_;
    VkImage target_ = VK_NULL_HANDLE;
    VkDeviceMemory target_mem_ = VK_NULL_HANDLE;
    const std::uint8_t* target_px_ = nullptr;
    int target_words_ = 0;  // a row of the target in 32-bit words
    // The layout of a drawn image between frames.
    VkImageLayout shown_layout_ = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkRenderPass pass_ = VK_NULL_HANDLE;       // clears the whole image first
    VkRenderPass pass_keep_ = VK_NULL_HANDLE;  // keeps the image's picture
    bool can_copy_ = false;
    bool incremental_ = false;  // VK_KHR_incremental_present: the changed rectangles go along
    // A CPU device samples host memory anyway: its textures are linear images the host
    // writes in place, with no staging copy kept beside them and no transfer to wait for.
    bool host_texels_ = false;
    bool host_alpha_ = false;  // and white ones as one byte a texel
    bool host_bgra_ = false;   // and coloured ones as B8G8R8A8

    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkDescriptorPool dpool_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkSampler sampler_nearest_ = VK_NULL_HANDLE;

    Buffer vbuf_, ibuf_, staging_, readback_;
    Buffer pictures_;  // the scaled pixels of the frame's pictures, kept while they change
    // Counted up by frames whose plan has no picture and set to 0 by one that has; past
    // kPictureBufferFrames the buffer is dropped.
    int frames_without_pictures_ = 0;
    // Opaque, smooth, host-written textures are drawn as pictures where a command is one
    // untinted rectangle of them: pixman scales them on the CPU, several times cheaper
    // than a CPU device's per-pixel sampling.
    PictureSize picture_size_;
    // The key is the texture's descriptor set, and the same handle, cast, is the TextureId given
    // out. Whatever replaces a texture's image must therefore keep its set.
    std::unordered_map<VkDescriptorSet, Texture> textures_;
};

// Returns the first memory type that the resource allows and that has all the wanted properties.
// Bit i of the mask stands for type i, so a mask of 0b0110 considers types 1 and 2 only. A wanted
// value of 0 accepts the first allowed type.
Result<std::uint32_t> VkRenderer::memory_type(std::uint32_t bits, VkMemoryPropertyFlags want) {
    VkPhysicalDeviceMemoryProperties mp;
    vkGetPhysicalDeviceMemoryProperties(phys_, &mp);
    for (std::uint32_t i = 0; i < mp.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (mp.memoryTypes[i].propertyFlags & want) == want) return i;
    return err("vulkan: no suitable memory type");
}

// Replaces the buffer: the old one goes first and its contents are not carried over, so the device
// must be done with it and the caller must fill the new one entirely. If a step fails, the handles
// made so far stay in the struct for the next drop_buffer() to release.
Status VkRenderer::make_buffer(Buffer& b, VkDeviceSize size, VkBufferUsageFlags usage) {
    drop_buffer(b);
    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = size;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (VkResult r = vkCreateBuffer(dev_, &bi, nullptr, &b.buf); r) return err(vk_err("buffer", r));
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(dev_, b.buf, &req);
    if (auto st = host_memory(req, "buffer memory", b.mem, b.map); !st) return st;
    vkBindBufferMemory(dev_, b.buf, b.mem, 0);
    // Set last, so a buffer whose creation failed half way still counts as size 0 and is made anew
    // at the next use.
    b.size = size;
    return {};
}

// Coherent memory spares the flushes that host writes would otherwise need before the device sees
// them. On failure the memory may be allocated already; it stays in the caller's variable, and the
// caller has to free it.
Status VkRenderer::host_memory(const VkMemoryRequirements& req, const char* what,
                               VkDeviceMemory& mem, void*& map) {
    auto mt = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                  VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!mt) return err(mt.error());
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *mt;
    if (VkResult r = vkAllocateMemory(dev_, &ai, nullptr, &mem); r) return err(vk_err(what, r));
    // Mapping before binding is allowed; the map stays for the memory's life.
    if (VkResult r = vkMapMemory(dev_, mem, 0, VK_WHOLE_SIZE, 0, &map); r)
        return err(vk_err("map", r));
    return {};
}

// The initial layout matters to the caller: PREINITIALIZED keeps texels written before the first
// transition, UNDEFINED lets them be discarded. After a failure the image and the memory may be
// set, and they belong to the caller all the same.
Result<VkRenderer::HostImage> VkRenderer::make_linear_host_image(VkFormat format, VkExtent2D ext,
                                                                 VkImageUsageFlags usage,
                                                                 VkImageLayout initial,
                                                                 const char* what, VkImage& image,
                                                                 VkDeviceMemory& mem) {
    VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = format;
    ii.extent = {ext.width, ext.height, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_LINEAR;
    ii.usage = usage;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ii.initialLayout = initial;
    if (VkResult r = vkCreateImage(dev_, &ii, nullptr, &image); r) return err(vk_err(what, r));
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(dev_, image, &req);
    void* map = nullptr;
    if (auto st = host_memory(req, what, mem, map); !st) return err(st.error());
    vkBindImageMemory(dev_, image, mem, 0);
    const VkImageSubresource sub{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout;
    // The driver chooses where the texels start and how far apart the rows are. A 100-texel row of
    // one byte each may well take 128 bytes, so callers must step by this pitch and not by the
    // width.
    vkGetImageSubresourceLayout(dev_, image, &sub, &layout);
    return HostImage{static_cast<std::uint8_t*>(map) + layout.offset, layout.rowPitch};
}

// Does not wait: the device must have finished with the buffer. Empty handles are skipped and the
// struct ends up empty, so a second call does nothing.
void VkRenderer::drop_buffer(Buffer& b) {
    if (b.mem && b.map) vkUnmapMemory(dev_, b.mem);
    if (b.buf) vkDestroyBuffer(dev_, b.buf, nullptr);
    if (b.mem) vkFreeMemory(dev_, b.mem, nullptr);
    b = Buffer{};
}

Status VkRenderer::init() {
    // The CPU device's rasteriser wakes a thread per core for every submit and has them
    // all meet at a barrier when it is done; for the few pixels of a partial frame that
    // costs more than the pixels (about half of an idle window's CPU). Without threads of
    // its own it rasterises on its queue's thread, which runs beside ours anyway. It
    // reads this when the instance finds its devices; a value the user set stays.
    setenv("LP_NUM_THREADS", "0", 0);
    unsigned n_ext = 0;
    // The first call only counts the extensions; the second, with room for that many, fills in
    // their names.
    if (!SDL_Vulkan_GetInstanceExtensions(win_, &n_ext, nullptr))
        return err(std::string("vulkan: ") + SDL_GetError());
    std::vector<const char*> exts(n_ext);
    SDL_Vulkan_GetInstanceExtensions(win_, &n_ext, exts.data());
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Tavro";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    ici.enabledExtensionCount = n_ext;
    ici.ppEnabledExtensionNames = exts.data();
    if (VkResult r = vkCreateInstance(&ici, nullptr, &inst_); r) return err(vk_err("instance", r));
    // The surface comes before the choice of a device, because whether a queue family can present
    // is asked for a given surface.
    if (!SDL_Vulkan_CreateSurface(win_, inst_, &surface_))
        return err(std::string("vulkan surface: ") + SDL_GetError());

    std::uint32_t n_dev = 0;
    vkEnumeratePhysicalDevices(inst_, &n_dev, nullptr);
    std::vector<VkPhysicalDevice> devs(n_dev);
    vkEnumeratePhysicalDevices(inst_, &n_dev, devs.data());
    std::vector<AdapterInfo> infos;
    std::vector<std::uint32_t> families;
    // The two lists grow in step with the devices, so one index from select_adapter() fits all
    // three. A device without a usable queue family is still listed, marked as unfit, with family
    // 0 as a filler; skipping it would shift the indices.
    for (VkPhysicalDevice d : devs) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        std::uint32_t nq = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(d, &nq, nullptr);
        std::vector<VkQueueFamilyProperties> qs(nq);
        vkGetPhysicalDeviceQueueFamilyProperties(d, &nq, qs.data());
        std::optional<std::uint32_t> fam;
        // Takes the first family that can both draw and present to this surface. Families that can
        // do only one of the two are passed over.
        for (std::uint32_t i = 0; i < nq && !fam; ++i) {
            VkBool32 present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(d, i, surface_, &present);
            if ((qs[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) fam = i;
        }
        infos.push_back({p.deviceName, type_of(p.deviceType), fam.has_value()});
        families.push_back(fam.value_or(0));
    }
    auto pick = select_adapter(force_soft_, infos);
    if (!pick) return err(pick.error());
    phys_ = devs[*pick];
    qfam_ = families[*pick];
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(phys_, VK_FORMAT_R8G8B8A8_UNORM, &fp);
    const VkFormatFeatureFlags sampled =
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    // Host-written textures need a CPU device that can sample a linear image and filter it
    // linearly. The one-byte and B8G8R8A8 variants are tested separately below and count only if
    // this holds. Without the latter, coloured textures stay R8G8B8A8 and are not drawn as
    // pictures.
    host_texels_ =
        infos[*pick].type == AdapterType::Cpu && (fp.linearTilingFeatures & sampled) == sampled;
    vkGetPhysicalDeviceFormatProperties(phys_, VK_FORMAT_R8_UNORM, &fp);
    host_alpha_ = host_texels_ && (fp.linearTilingFeatures & sampled) == sampled;
    vkGetPhysicalDeviceFormatProperties(phys_, VK_FORMAT_B8G8R8A8_UNORM, &fp);
    host_bgra_ = host_texels_ && (fp.linearTilingFeatures & sampled) == sampled;

    const float prio = 1.0f;
    VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qci.queueFamilyIndex = qfam_;
    qci.queueCount = 1;
    qci.pQueuePriorities = &prio;
    std::uint32_t n_dext = 0;
    vkEnumerateDeviceExtensionProperties(phys_, nullptr, &n_dext, nullptr);
    std::vector<VkExtensionProperties> dexts(n_dext);
    vkEnumerateDeviceExtensionProperties(phys_, nullptr, &n_dext, dexts.data());
    for (const VkExtensionProperties& e : dexts)
        incremental_ = incremental_ ||
                       std::strcmp(e.extensionName, VK_KHR_INCREMENTAL_PRESENT_EXTENSION_NAME) == 0;
    std::vector<const char*> dev_ext = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    // An extension's structures may be used only if it was enabled on the device, so present()
    // looks at the same flag before it passes rectangles along.
    if (incremental_) dev_ext.push_back(VK_KHR_INCREMENTAL_PRESENT_EXTENSION_NAME);
    VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = static_cast<std::uint32_t>(dev_ext.size());
    dci.ppEnabledExtensionNames = dev_ext.data();
    if (VkResult r = vkCreateDevice(phys_, &dci, nullptr, &dev_); r)
        return err(vk_err("device", r));
    vkGetDeviceQueue(dev_, qfam_, 0, &queue_);

    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets the single command buffer be reset and recorded again for each upload and each frame.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = qfam_;
    if (VkResult r = vkCreateCommandPool(dev_, &pci, nullptr, &pool_); r)
        return err(vk_err("command pool", r));
    VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cai.commandPool = pool_;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    if (VkResult r = vkAllocateCommandBuffers(dev_, &cai, &cmd_); r)
        return err(vk_err("command buffer", r));
    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Created signalled, because every user waits on the fence before submitting: otherwise the
    // very first wait would have no submission to end it.
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    if (vkCreateFence(dev_, &fci, nullptr, &fence_) ||
        vkCreateSemaphore(dev_, &sci, nullptr, &acquired_) ||
        vkCreateSemaphore(dev_, &sci, nullptr, &finished_))
        return err("vulkan: sync objects failed");

    vkGetPhysicalDeviceFormatProperties(phys_, VK_FORMAT_B8G8R8A8_UNORM, &fp);
    const VkFormatFeatureFlags target =
        VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT;
    // Drawing into a linear image needs more than sampling it, namely rendering and blending.
    // Where that is supported, the frame goes through the surface presenter and the image rests in
    // the general layout, the one in which the host may read it.
    if (host_texels_ && (fp.linearTilingFeatures & target) == target) {
        host_present_.emplace(win_);
        shown_layout_ = VK_IMAGE_LAYOUT_GENERAL;
    }
    // Surface format: plain 8-bit UNORM so blending matches the other renderers.
    std::uint32_t nf = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(phys_, surface_, &nf, nullptr);
    std::vector<VkSurfaceFormatKHR> fmts(nf);
    vkGetPhysicalDeviceSurfaceFormatsKHR(phys_, surface_, &nf, fmts.data());
    // The surface's own formats do not matter for a host target. It must be B8G8R8A8, since the
    // presenter takes 0x00RRGGBB words, and those are the bytes B, G, R on a little-endian host.
    if (host_present_) fmts = {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    if (fmts.empty()) return err("vulkan: surface has no formats");
    // The first format is the fallback when neither plain 8-bit one is offered. Frames can be
    // drawn in it, but picture_size_ then refuses pictures, whose scaled bytes come only in those
    // two orders.
    format_ = fmts[0].format;
    for (const auto& f : fmts)
        if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
            format_ = f.format;
            break;
        }

    VkAttachmentDescription att{};
    att.format = format_;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The old contents may be thrown away, as this pass clears the image in any case. That is also
    // what makes it usable on an image that has not been drawn before.
    att.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    att.finalLayout = shown_layout_;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkSubpassDependency dep{};
    dep.srcSubpass = VK_SUBPASS_EXTERNAL;
    dep.dstSubpass = 0;
    // The pass waits at the colour output stage, which is among the stages the submission holds
    // back until the image is acquired. The layout change at the start of the pass therefore
    // cannot run before the image is ours.
    dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo rpi{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    rpi.attachmentCount = 1;
    rpi.pAttachments = &att;
    rpi.subpassCount = 1;
    rpi.pSubpasses = &sub;
    rpi.dependencyCount = 1;
    rpi.pDependencies = &dep;
    if (VkResult r = vkCreateRenderPass(dev_, &rpi, nullptr, &pass_); r)
        return err(vk_err("render pass", r));
    // The same pass over an image that holds a picture already, to draw parts of it. It is
    // compatible with the first, so the pipeline and the framebuffers serve both.
    att.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att.initialLayout = shown_layout_;
    // Loading the old picture reads the attachment, which clearing did not. The create info still
    // points at these two structures, so changing them in place is enough for the second pass.
    dep.dstAccessMask |= VK_ACCESS_COLOR_ATTACHMENT_READ_BIT;
    if (VkResult r = vkCreateRenderPass(dev_, &rpi, nullptr, &pass_keep_); r)
        return err(vk_err("render pass", r));

    if (auto st = make_pipeline(); !st) return st;
    // plan_draws() is handed this to ask whether a texture may be drawn as a picture, and gets its
    // size if so. Opacity is required because a picture is copied over the image, not blended;
    // linear filtering because pixman is set to bilinear. Returning nothing leaves the texture to
    // ordinary draws.
    picture_size_ = [this](TextureId id) -> std::optional<std::pair<int, int>> {
        if (format_ != VK_FORMAT_B8G8R8A8_UNORM && format_ != VK_FORMAT_R8G8B8A8_UNORM)
            return std::nullopt;
        const auto it = textures_.find(reinterpret_cast<VkDescriptorSet>(id));
        if (it == textures_.end()) return std::nullopt;
        const Texture& t = it->second;
        if (!t.texels || !t.bgra || !t.opaque || t.filter != TextureFilter::Linear)
            return std::nullopt;
        return std::make_pair(t.w, t.h);
    };
    // Comes last because the framebuffers it makes need the render pass.
    return make_swapchain();
}

// Makes everything a draw binds besides its buffers: the samplers, the set layout and pool for
// textures, and the one pipeline. None of it depends on the window's size, since viewport and
// scissor are set while recording, so it outlives each swapchain.
Status VkRenderer::make_pipeline() {
    VkSamplerCreateInfo smi{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    smi.magFilter = VK_FILTER_LINEAR;
    smi.minFilter = VK_FILTER_LINEAR;
    smi.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    smi.addressModeU = smi.addressModeV = smi.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Images have one mip level, and a level of detail kept between 0 and 0.25 rounds to level 0.
    // The range is not simply 0 because values above 0 are what choose the minifying filter.
    smi.maxLod = 0.25f;
    if (VkResult r = vkCreateSampler(dev_, &smi, nullptr, &sampler_); r)
        return err(vk_err("sampler", r));
    smi.magFilter = smi.minFilter = VK_FILTER_NEAREST;
    if (VkResult r = vkCreateSampler(dev_, &smi, nullptr, &sampler_nearest_); r)
        return err(vk_err("sampler", r));

    VkDescriptorSetLayoutBinding bind{};
    bind.binding = 0;
    bind.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    bind.descriptorCount = 1;
    bind.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    bind.pImmutableSamplers = nullptr;  // each texture's descriptor names its own filter
    VkDescriptorSetLayoutCreateInfo dli{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    dli.bindingCount = 1;
    dli.pBindings = &bind;
    if (VkResult r = vkCreateDescriptorSetLayout(dev_, &dli, nullptr, &set_layout_); r)
        return err(vk_err("set layout", r));
    // Each texture takes one set with one descriptor, so the pool has room for 1024 textures at a
    // time. The free flag is needed because destroy_texture() gives sets back one by one.
    VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1024};
    VkDescriptorPoolCreateInfo dpi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dpi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    dpi.maxSets = 1024;
    dpi.poolSizeCount = 1;
    dpi.pPoolSizes = &ps;
    if (VkResult r = vkCreateDescriptorPool(dev_, &dpi, nullptr, &dpool_); r)
        return err(vk_err("descriptor pool", r));

    // Sixteen bytes are the four floats that record_frame() pushes: two scales and two offsets.
    VkPushConstantRange pcr{VK_SHADER_STAGE_VERTEX_BIT, 0, 16};
    VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pli.setLayoutCount = 1;
    pli.pSetLayouts = &set_layout_;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &pcr;
    if (VkResult r = vkCreatePipelineLayout(dev_, &pli, nullptr, &layout_); r)
        return err(vk_err("pipeline layout", r));

    auto module = [&](const std::uint32_t* code, std::size_t bytes, VkShaderModule* out) {
        VkShaderModuleCreateInfo mi{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        mi.codeSize = bytes;
        mi.pCode = code;
        return vkCreateShaderModule(dev_, &mi, nullptr, out);
    };
    VkShaderModule vs = VK_NULL_HANDLE, fs = VK_NULL_HANDLE;
    // A non-zero result of the first call skips the second. If the second fails the vertex module
    // exists already and has to be destroyed here, as no member holds it.
    if (module(tavro_mesh_vert_spv, sizeof tavro_mesh_vert_spv, &vs) ||
        module(tavro_mesh_frag_spv, sizeof tavro_mesh_frag_spv, &fs)) {
        if (vs) vkDestroyShaderModule(dev_, vs, nullptr);
        return err("vulkan: shader modules failed");
    }
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fs;
    stages[1].pName = "main";
    // Stride and offsets are taken from ImDrawVert itself, so the vertices can be copied into the
    // buffer unchanged. The colour's four bytes arrive in the shader as values from 0 to 1.
    VkVertexInputBindingDescription vb{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription va[3] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, pos))},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, uv))},
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<std::uint32_t>(offsetof(ImDrawVert, col))}};
    VkPipelineVertexInputStateCreateInfo vi{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &vb;
    vi.vertexAttributeDescriptionCount = 3;
    vi.pVertexAttributeDescriptions = va;
    VkPipelineInputAssemblyStateCreateInfo ia{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vps{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vps.viewportCount = 1;
    vps.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // The triangles may wind either way, so none is dropped for facing away.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState cba{};
    cba.blendEnable = VK_TRUE;
    // Colours are not premultiplied: the result is source * a + target * (1 - a). A source of 200
    // at alpha 0.25 over 100 gives 50 + 75 = 125. Alpha uses a factor of one for the source, so an
    // opaque target stays opaque: 0.25 + 1 * 0.75 = 1.
    cba.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    cba.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    cba.colorBlendOp = VK_BLEND_OP_ADD;
    cba.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    cba.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    cba.alphaBlendOp = VK_BLEND_OP_ADD;
    cba.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                         VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &cba;
    VkPipelineDepthStencilStateCreateInfo ds{
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dy.dynamicStateCount = 2;
    dy.pDynamicStates = dyn;
    VkGraphicsPipelineCreateInfo gpi{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    gpi.stageCount = 2;
    gpi.pStages = stages;
    gpi.pVertexInputState = &vi;
    gpi.pInputAssemblyState = &ia;
    gpi.pViewportState = &vps;
    gpi.pRasterizationState = &rs;
    gpi.pMultisampleState = &ms;
    gpi.pDepthStencilState = &ds;
    gpi.pColorBlendState = &cb;
    gpi.pDynamicState = &dy;
    gpi.layout = layout_;
    gpi.renderPass = pass_;
    VkResult r = vkCreateGraphicsPipelines(dev_, VK_NULL_HANDLE, 1, &gpi, nullptr, &pipeline_);
    // The pipeline does not need its modules once creation has returned, whether it succeeded or
    // not, so they go before the result is looked at.
    vkDestroyShaderModule(dev_, vs, nullptr);
    vkDestroyShaderModule(dev_, fs, nullptr);
    if (r) return err(vk_err("pipeline", r));
    return {};
}

// Makes the images to draw into, for the first time or in place of earlier ones, and the device
// must be idle when there are earlier ones. Success does not promise an image: for a window
// without area the extent is recorded as zero, and acquire() has to check for that.
Status VkRenderer::make_swapchain() {
    if (host_present_) {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(win_, &w, &h);
        return make_target({static_cast<std::uint32_t>(std::max(w, 0)),
                            static_cast<std::uint32_t>(std::max(h, 0))});
    }
    VkSurfaceCapabilitiesKHR caps;
    if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(phys_, surface_, &caps); r)
        return err(vk_err("surface capabilities", r));
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(win_, &w, &h);
    VkExtent2D ext = caps.currentExtent;
    // With this width Vulkan says that the surface has no size of its own and takes the
    // swapchain's. The drawable size is used then, at least 1 by 1.
    if (ext.width == 0xFFFFFFFFu) {
        ext.width = static_cast<std::uint32_t>(std::max(w, 1));
        ext.height = static_cast<std::uint32_t>(std::max(h, 1));
    }
    ext.width = std::clamp(ext.width, caps.minImageExtent.width, caps.maxImageExtent.width);
    ext.height = std::clamp(ext.height, caps.minImageExtent.height, caps.maxImageExtent.height);
    if (ext.width == 0 || ext.height == 0) {
        extent_ = ext;
        return {};  // minimised: nothing to draw into
    }
    // At least two images, so one can be drawn while another is shown. A maximum of 0 means no
    // limit and must not be used as one: a minimum of 1 with maximum 0 gives 2, a minimum of 3
    // with maximum 3 gives 3.
    std::uint32_t count = std::max(caps.minImageCount, 2u);
    if (caps.maxImageCount) count = std::min(count, caps.maxImageCount);
    // The usage flag may be asked for only if the surface supports it. Without it a capture comes
    // back as an empty image and drawing goes on as usual.
    can_copy_ =
        (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) && !readback_forced_to_fail();
    VkSwapchainCreateInfoKHR si{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    si.surface = surface_;
    si.minImageCount = count;
    si.imageFormat = format_;
    si.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    si.imageExtent = ext;
    si.imageArrayLayers = 1;
    si.imageUsage =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (can_copy_ ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
    si.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    si.preTransform = caps.currentTransform;
    // Opaque if offered. Otherwise x & -x keeps the lowest bit set, so exactly one supported mode
    // is passed: 0b1100 gives 0b0100.
    si.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                            : static_cast<VkCompositeAlphaFlagBitsKHR>(
                                  caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
    // The one mode that Vulkan requires for every surface that can be presented to, so it needs no
    // query.
    si.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    // Unclipped, each image owns all of its pixels and keeps them from one present to the
    // next; only that lets a frame draw no more than what changed.
    si.clipped = VK_FALSE;
    // The old swapchain must still exist while the new one is created from it. It is dropped right
    // after, even if creation failed; swap_ is then null and the next acquire() tries again.
    si.oldSwapchain = swap_;
    VkSwapchainKHR fresh = VK_NULL_HANDLE;
    VkResult r = vkCreateSwapchainKHR(dev_, &si, nullptr, &fresh);
    drop_swapchain();
    if (r) return err(vk_err("swapchain", r));
    swap_ = fresh;
    extent_ = ext;
    std::uint32_t n = 0;
    vkGetSwapchainImagesKHR(dev_, swap_, &n, nullptr);
    images_.resize(n);
    vkGetSwapchainImagesKHR(dev_, swap_, &n, images_.data());
    // A new image holds no picture, so its age in render() will be 0, and damage noted for the old
    // images says nothing about these.
    held_.assign(n, 0);
    history_.clear();
    return make_framebuffers();
}

// A view and a framebuffer for each image to draw into.
Status VkRenderer::make_framebuffers() {
    for (VkImage img : images_) {
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = img;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = format_;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        if (VkResult rv = vkCreateImageView(dev_, &vi, nullptr, &view); rv)
            return err(vk_err("image view", rv));
        // Stored as soon as it is made, so drop_swapchain() finds the view even if the framebuffer
        // after it fails.
        views_.push_back(view);
        VkFramebufferCreateInfo fi{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        fi.renderPass = pass_;
        fi.attachmentCount = 1;
        fi.pAttachments = &view;
        fi.width = extent_.width;
        fi.height = extent_.height;
        fi.layers = 1;
        VkFramebuffer fb = VK_NULL_HANDLE;
        if (VkResult rf = vkCreateFramebuffer(dev_, &fi, nullptr, &fb); rf)
            return err(vk_err("framebuffer", rf));
        fbs_.push_back(fb);
    }
    return {};
}

// The CPU device's own image of `ext`, mapped for the host to show and read.
Status VkRenderer::make_target(VkExtent2D ext) {
    // The old target is released before its handles are overwritten. The extent is recorded for a
    // size of zero too, so acquire() can tell that there is nothing to draw into.
    drop_swapchain();
    extent_ = ext;
    if (ext.width == 0 || ext.height == 0) return {};  // minimised: nothing to draw into
    auto img = make_linear_host_image(
        format_, ext, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
        VK_IMAGE_LAYOUT_UNDEFINED, "target image", target_, target_mem_);
    if (!img) return err(img.error());
    if (img->pitch % 4) return err("vulkan: target rows are not whole pixels");
    target_px_ = img->texels;
    // The presenter counts rows in 32-bit words, hence the check for a multiple of 4 above: a
    // pitch of 5120 bytes makes 1280 words. This can be more than the image's width if the driver
    // pads its rows.
    target_words_ = static_cast<int>(img->pitch / 4);
    can_copy_ = !readback_forced_to_fail();
    // A list of one image lets the framebuffer, recording and age code treat the target like a
    // swapchain whose index is 0.
    images_ = {target_};
    held_.assign(1, 0);
    history_.clear();
    return make_framebuffers();
}

// Needs an idle device. Framebuffers go before the views they use, and views before their images.
// Swap images belong to the swapchain and go with it, while the host target is ours and is
// destroyed by hand. Empty handles are skipped, so it can run with nothing made yet.
void VkRenderer::drop_swapchain() {
    for (auto fb : fbs_) vkDestroyFramebuffer(dev_, fb, nullptr);
    for (auto v : views_) vkDestroyImageView(dev_, v, nullptr);
    fbs_.clear();
    views_.clear();
    images_.clear();
    if (swap_) vkDestroySwapchainKHR(dev_, swap_, nullptr);
    swap_ = VK_NULL_HANDLE;
    if (target_) vkDestroyImage(dev_, target_, nullptr);
    if (target_mem_) vkFreeMemory(dev_, target_mem_, nullptr);
    target_ = VK_NULL_HANDLE;
    target_mem_ = VK_NULL_HANDLE;
    target_px_ = nullptr;
}

// Records and submits one piece of work and returns once the device has done it. The first wait is
// for a frame that may still be using the command buffer; the second lets callers reuse the
// staging buffer at once and leaves the fence signalled for whoever waits next.
Status VkRenderer::one_shot(const std::function<void(VkCommandBuffer)>& record) {
    vkWaitForFences(dev_, 1, &fence_, VK_TRUE, UINT64_MAX);
    vkResetCommandBuffer(cmd_, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd_, &bi);
    record(cmd_);
    vkEndCommandBuffer(cmd_);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd_;
    vkResetFences(dev_, 1, &fence_);
    if (VkResult r = vkQueueSubmit(queue_, 1, &si, fence_); r) return err(vk_err("submit", r));
    vkWaitForFences(dev_, 1, &fence_, VK_TRUE, UINT64_MAX);
    return {};
}

// Copies one rectangle through the staging buffer, its rows packed there whatever the source's
// stride is. Null pixels upload zeros, which is how a texture can be created without contents. The
// buffer grows but does not shrink, and replacing it is fine because copy_staged() has waited for
// its last use.
Status VkRenderer::upload(Texture& t, int x, int y, int w, int h, const std::uint8_t* rgba,
                          int stride, bool first) {
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(w) * h * 4;
    if (staging_.size < bytes) {
        if (auto st = make_buffer(staging_, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT); !st)
            return st;
    }
    auto* dst = static_cast<std::uint8_t*>(staging_.map);
    for (int r = 0; r < h; ++r) {
        if (rgba)
            std::memcpy(dst + static_cast<std::size_t>(r) * w * 4,
                        rgba + static_cast<std::size_t>(r) * stride,
                        static_cast<std::size_t>(w) * 4);
        else
            std::memset(dst + static_cast<std::size_t>(r) * w * 4, 0,
                        static_cast<std::size_t>(w) * 4);
    }
    VkBufferImageCopy reg{};
    reg.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    reg.imageOffset = {x, y, 0};
    reg.imageExtent = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1};
    return copy_staged(t, std::span<const VkBufferImageCopy>(&reg, 1), first);
}

// The staged regions into the image, between the barriers that take it from and back to
// shader reads (from nothing, the first time).
Status VkRenderer::copy_staged(Texture& t, std::span<const VkBufferImageCopy> regions, bool first) {
    return one_shot([&](VkCommandBuffer c) {
        VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        // From the undefined layout the old contents may be lost, which is right for a new image
        // only. An update covers part of the image, so it must name the real layout for the other
        // texels to survive.
        b.oldLayout = first ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = t.image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        b.srcAccessMask = first ? 0 : VK_ACCESS_SHADER_READ_BIT;
        b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        vkCmdPipelineBarrier(
            c, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
        vkCmdCopyBufferToImage(c, staging_.buf, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               static_cast<std::uint32_t>(regions.size()), regions.data());
        // The same barrier in the other direction. It makes the copied texels visible to fragment
        // shaders and restores the layout that the texture's descriptor names.
        b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        b.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        vkCmdPipelineBarrier(c, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                             &b);
    });
}

// Every rectangle through one staging buffer and one submission: a frame with hundreds
// of changed tiles costs one wait, not hundreds.
Status VkRenderer::update_texture_rects(TextureId id, std::span<const TextureRect> rects,
                                        const std::uint8_t* image, int stride) {
    auto it = textures_.find(reinterpret_cast<VkDescriptorSet>(id));
    if (it == textures_.end() || !image) return err("vulkan: bad texture update");
    Texture& t = it->second;
    VkDeviceSize bytes = 0;
    for (const TextureRect& r : rects) {
        // Every rectangle is checked before any is written, so one bad rectangle leaves the
        // texture as it was. The bound is written as a subtraction so that x + w cannot overflow:
        // with 100 texels and a width of 30, x may be at most 70. The stride must reach the
        // rectangle's right edge, as the pixels come from a whole image.
        if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.x > t.w - r.w || r.y > t.h - r.h ||
            stride < (r.x + r.w) * 4)
            return err("vulkan: bad texture update");
        bytes += static_cast<VkDeviceSize>(r.w) * r.h * 4;
    }
    if (rects.empty()) return {};
    if (t.texels) {
        // The frame submitted last may still be sampling these texels, and there is no staging
        // copy between it and the writes below.
        vkWaitForFences(dev_, 1, &fence_, VK_TRUE, UINT64_MAX);
        // A texture kept as alpha alone cannot hold colour, so all rectangles are looked at before
        // the first write. The first one that is not white converts the texture, which clears the
        // flag, and the remaining ones are then not scanned.
        for (const TextureRect& r : rects)
            if (t.alpha_only &&
                !all_white(image + static_cast<std::size_t>(r.y) * stride + r.x * 4ull, r.w, r.h,
                           stride))
                if (auto st = take_colour(t); !st) return st;
        for (const TextureRect& r : rects)
            write_texels(t, r.x, r.y, r.w, r.h,
                         image + static_cast<std::size_t>(r.y) * stride + r.x * 4ull, stride);
        return {};
    }
    if (staging_.size < bytes)
        if (auto st = make_buffer(staging_, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT); !st)
            return st;
    std::vector<VkBufferImageCopy> regions;
    regions.reserve(rects.size());
    auto* dst = static_cast<std::uint8_t*>(staging_.map);
    // The rectangles lie packed one after another, each region pointing at its own start. A
    // rectangle of 2 by 3 takes 24 bytes, so the next begins at offset 24; whole texels keep the
    // offsets multiples of 4, as the copy requires.
    VkDeviceSize offset = 0;
    for (const TextureRect& r : rects) {
        const std::size_t line = static_cast<std::size_t>(r.w) * 4;
        for (int row = 0; row < r.h; ++row)
            std::memcpy(dst + offset + row * line,
                        image + static_cast<std::size_t>(r.y + row) * stride + r.x * 4ull, line);
        VkBufferImageCopy reg{};
        reg.bufferOffset = offset;
        reg.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        reg.imageOffset = {r.x, r.y, 0};
        reg.imageExtent = {static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h), 1};
        regions.push_back(reg);
        offset += static_cast<VkDeviceSize>(line) * r.h;
    }
    return copy_staged(t, regions, false);
}

// A linear image in host-visible memory, filled in place and kept in the general layout,
// where the host may write it and shaders read it.
Status VkRenderer::make_host_image(Texture& t, const std::uint8_t* rgba) {
    // Decided before the image is created, because both its format and the way write_texels()
    // stores the pixels follow from it.
    t.bgra = !t.alpha_only && host_bgra_;
    auto img = make_linear_host_image(
        texture_format(t), {static_cast<std::uint32_t>(t.w), static_cast<std::uint32_t>(t.h)},
        VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_LAYOUT_PREINITIALIZED, "image", t.image, t.mem);
    if (!img) return err(img.error());
    t.texels = img->texels;
    t.pitch = img->pitch;
    // Written while the image is still in its preinitialized layout. The barrier below starts from
    // that layout and so keeps the texels.
    write_texels(t, 0, 0, t.w, t.h, rgba, t.w * 4);
    return one_shot([&](VkCommandBuffer c) {
        VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        b.oldLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
        b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = t.image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // Makes the host's writes visible to shaders. Later updates need no such barrier: they
        // happen after the fence, and submitting work to a queue makes earlier host writes to
        // coherent memory visible to it.
        b.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        vkCmdPipelineBarrier(c, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                             0, 0, nullptr, 0, nullptr, 1, &b);
    });
}

// An optimally tiled image in device memory, filled through the staging buffer.
Status VkRenderer::make_device_image(Texture& t, const std::uint8_t* rgba) {
    VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    // Both format flags of the texture must be false here, or the view made from them later would
    // not match this image.
    ii.format = VK_FORMAT_R8G8B8A8_UNORM;
    ii.extent = {static_cast<std::uint32_t>(t.w), static_cast<std::uint32_t>(t.h), 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (VkResult r = vkCreateImage(dev_, &ii, nullptr, &t.image); r) return err(vk_err("image", r));
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(dev_, t.image, &req);
    // Device-local memory is preferred. If no allowed type has it, any type the image accepts will
    // do.
    auto mt = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!mt) mt = memory_type(req.memoryTypeBits, 0);
    if (!mt) return err(mt.error());
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *mt;
    if (VkResult r = vkAllocateMemory(dev_, &ai, nullptr, &t.mem); r)
        return err(vk_err("image memory", r));
    vkBindImageMemory(dev_, t.image, t.mem, 0);
    return upload(t, 0, 0, t.w, t.h, rgba, t.w * 4, true);
}

// Texels straight into a host-written image (zeros when `rgba` is null). The caller has
// waited for the device to finish every frame that may still read them.
void VkRenderer::write_texels(Texture& t, int x, int y, int w, int h, const std::uint8_t* rgba,
                              int stride) {
    // An alpha-only texture takes one byte for each four-byte source texel, so target offsets use
    // the texel size and source offsets are always times 4. Texel (5, 2) lies at 2 * 256 + 5 = 517
    // with a pitch of 256 in the one-byte form, and at 2 * 1024 + 20 = 2068 with a pitch of 1024
    // in the other.
    const std::size_t texel = t.alpha_only ? 1 : 4, line = static_cast<std::size_t>(w) * texel;
    for (int r = 0; r < h; ++r) {
        std::uint8_t* dst = t.texels + static_cast<std::size_t>(y + r) * t.pitch + x * texel;
        const std::uint8_t* src = rgba ? rgba + static_cast<std::size_t>(r) * stride : nullptr;
        if (!src) {
            std::memset(dst, 0, line);
            t.opaque = false;
        } else if (t.alpha_only) {
            for (int c = 0; c < w; ++c) dst[c] = src[c * 4 + 3];
        } else if (!copy_texels(dst, src, static_cast<std::size_t>(w), t.bgra)) {
            t.opaque = false;
        }
    }
}

// The texture's view: four channels, or its alpha byte read as (1, 1, 1, a).
Status VkRenderer::make_view(Texture& t) {
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = t.image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = texture_format(t);
    // The stored byte is in the red channel, so alpha reads red and the colours read a constant
    // one. The shader samples this view just like a four-channel one and needs no second variant.
    if (t.alpha_only)
        vi.components = {VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ONE,
                         VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_R};
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (VkResult r = vkCreateImageView(dev_, &vi, nullptr, &t.view); r)
        return err(vk_err("texture view", r));
    return {};
}

// The texture's descriptor set names its view and its filter.
void VkRenderer::point_set_at(const Texture& t) {
    // The layout named here must be the one the image is really in when it is sampled: general for
    // host-written images, read-only for those filled by transfer. The set must not be in use by
    // the device while it is rewritten.
    VkDescriptorImageInfo dii{
        t.filter == TextureFilter::Nearest ? sampler_nearest_ : sampler_, t.view,
        t.texels ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet wr{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    wr.dstSet = t.set;
    wr.descriptorCount = 1;
    wr.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    wr.pImageInfo = &dii;
    vkUpdateDescriptorSets(dev_, 1, &wr, 0, nullptr);
}

// A white texture that is to hold colour becomes a four-channel one with the same texels,
// under the same descriptor set (its id). The device is idle here.
Status VkRenderer::take_colour(Texture& t) {
    // The alpha is gathered into packed rows first, leaving out any padding of the mapped image,
    // so it can be widened to white RGBA in one go.
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(t.w) * t.h);
    for (int y = 0; y < t.h; ++y)
        std::memcpy(alpha.data() + static_cast<std::size_t>(y) * t.w,
                    t.texels + static_cast<std::size_t>(y) * t.pitch,
                    static_cast<std::size_t>(t.w));
    const std::vector<std::uint8_t> rgba = white_with(alpha.data(), alpha.size());
    // The replacement is built in full before the old texture is touched, so a failure leaves that
    // one as it was. Its alpha-only flag is false by default, which is what makes
    // make_host_image() choose four channels.
    Texture n;
    n.w = t.w;
    n.h = t.h;
    n.set = t.set;
    n.filter = t.filter;
    Status made = make_host_image(n, rgba.data());
    if (made) made = make_view(n);
    // Only what was made for the replacement is released. The descriptor set still belongs to the
    // old texture and must not be freed.
    if (!made) {
        if (n.view) vkDestroyImageView(dev_, n.view, nullptr);
        if (n.image) vkDestroyImage(dev_, n.image, nullptr);
        if (n.mem) vkFreeMemory(dev_, n.mem, nullptr);
        return made;
    }
    // The set is moved to the new view before the old view is destroyed, so it does not go on
    // naming a dead one.
    point_set_at(n);
    vkDestroyImageView(dev_, t.view, nullptr);
    vkDestroyImage(dev_, t.image, nullptr);
    vkFreeMemory(dev_, t.mem, nullptr);
    t = n;
    return {};
}

Result<TextureId> VkRenderer::create_texture(int w, int h, const std::uint8_t* rgba,
                                             TextureFilter filter) {
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return err("vulkan: bad texture size");
    Texture t;
    // Serves three ends: it sets up the empty texture, clears away a failed host image before the
    // next attempt, and cleans up on errors. Size and filter are put back each time because the
    // reset wipes them.
    auto drop = [&] {
        if (t.view) vkDestroyImageView(dev_, t.view, nullptr);
        if (t.image) vkDestroyImage(dev_, t.image, nullptr);
        if (t.mem) vkFreeMemory(dev_, t.mem, nullptr);
        t = Texture{};
        t.w = w;
        t.h = h;
        t.filter = filter;
    };
    drop();
    t.alpha_only = host_alpha_ && all_white(rgba, w, h, w * 4);
    // On a device without host textures the error stands only for "try the other way"; its text is
    // replaced by the next attempt's result and not reported.
    Status made = host_texels_ ? make_host_image(t, rgba) : Status(err("not host-written"));
    if (!made) {
        // The reset also clears the alpha-only and B8G8R8A8 flags, which the device image's fixed
        // format depends on.
        drop();
        made = make_device_image(t, rgba);
    }
    if (made) made = make_view(t);
    if (!made) {
        drop();
        return err(made.error());
    }
    VkDescriptorSetAllocateInfo dai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    dai.descriptorPool = dpool_;
    dai.descriptorSetCount = 1;
    dai.pSetLayouts = &set_layout_;
    if (VkResult r = vkAllocateDescriptorSets(dev_, &dai, &t.set); r) {
        drop();
        return err(vk_err("descriptor set", r));
    }
    point_set_at(t);
    // Taken from the set before the struct is copied into the map; from then on the map's copy
    // owns the objects.
    const VkDescriptorSet id = t.set;
    textures_.emplace(id, t);
    return reinterpret_cast<TextureId>(id);
}

// The pixels start at the rectangle's own first texel, unlike in update_texture_rects(), where
// they start at the whole image. Null is refused here, while creation accepts it in the
// image-filling code. A stride shorter than a row of the rectangle is an error.
Status VkRenderer::update_texture(TextureId id, int x, int y, int w, int h,
                                  const std::uint8_t* rgba, int stride) {
    auto it = textures_.find(reinterpret_cast<VkDescriptorSet>(id));
    if (it == textures_.end() || !rgba) return err("vulkan: bad texture update");
    Texture& t = it->second;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > t.w - w || y > t.h - h || stride < w * 4)
        return err("vulkan: bad texture update");
    if (t.texels) {
        // As for several rectangles, the device must be done reading before the texels change, and
        // take_colour() relies on this wait as well.
        vkWaitForFences(dev_, 1, &fence_, VK_TRUE, UINT64_MAX);
        if (t.alpha_only && !all_white(rgba, w, h, stride))
            if (auto st = take_colour(t); !st) return st;
        write_texels(t, x, y, w, h, rgba, stride);
        return {};
    }
    return upload(t, x, y, w, h, rgba, stride, false);
}

// A texture in host memory (on a CPU device) takes each part straight from its pixels; one
// in device memory takes them all in one transfer, gathered first.
Status VkRenderer::update_texture_parts(TextureId id, std::span<const TexturePart> parts) {
    auto it = textures_.find(reinterpret_cast<VkDescriptorSet>(id));
    if (it == textures_.end()) return err("vulkan: bad texture update");
    if (!it->second.texels) return Renderer::update_texture_parts(id, parts);
    // Each part is checked when its turn comes, so a bad one ends the loop with the parts before
    // it already written. The first part waits for the running frame; for the later ones the fence
    // is signalled already and the wait returns at once.
    for (const TexturePart& p : parts)
        if (auto st = update_texture(id, p.rect.x, p.rect.y, p.rect.w, p.rect.h, p.rgba, p.stride);
            !st)
            return st;
    return {};
}

// The last frame may still sample the texture, hence the wait before anything is freed. An unknown
// id is ignored. A later draw that still names this id finds nothing in the map and is skipped.
void VkRenderer::destroy_texture(TextureId id) {
    auto it = textures_.find(reinterpret_cast<VkDescriptorSet>(id));
    if (it == textures_.end()) return;
    vkWaitForFences(dev_, 1, &fence_, VK_TRUE, UINT64_MAX);
    Texture& t = it->second;
    vkFreeDescriptorSets(dev_, dpool_, 1, &t.set);
    vkDestroyImageView(dev_, t.view, nullptr);
    vkDestroyImage(dev_, t.image, nullptr);
    vkFreeMemory(dev_, t.mem, nullptr);
    textures_.erase(it);
}

// The next swap image; a new swapchain first when the window's size changed or the old one
// is out of date. Nothing when the window has no area to draw into.
Result<std::optional<std::uint32_t>> VkRenderer::acquire(int dw, int dh) {
    // Two rounds, so a swapchain found out of date can be remade and tried once more. If that one
    // is out of date too, the frame goes without an image and the caller notes the lost picture.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool made = host_present_ ? target_ != VK_NULL_HANDLE : swap_ != VK_NULL_HANDLE;
        if (!made || extent_.width != static_cast<std::uint32_t>(dw) ||
            extent_.height != static_cast<std::uint32_t>(dh)) {
            // The old images, views and framebuffers are destroyed in there, so nothing submitted
            // may still use them.
            vkDeviceWaitIdle(dev_);
            if (auto st = make_swapchain(); !st) return err(st.error());
            if (images_.empty() || extent_.width == 0 || extent_.height == 0)
                return std::optional<std::uint32_t>{};
        }
        // The host target is its only image, and there is neither a wait nor a semaphore for it.
        if (host_present_) return std::optional<std::uint32_t>(0);
        std::uint32_t index = 0;
        const VkResult r =
            vkAcquireNextImageKHR(dev_, swap_, UINT64_MAX, acquired_, VK_NULL_HANDLE, &index);
        // A suboptimal image is still ours to draw into and its semaphore will be signalled, so it
        // is used. The present then reports the state again and remakes the swapchain.
        if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) return std::optional<std::uint32_t>(index);
        if (r != VK_ERROR_OUT_OF_DATE_KHR) return err(vk_err("acquire", r));
        vkDeviceWaitIdle(dev_);
        if (auto st = make_swapchain(); !st) return err(st.error());
    }
    return std::optional<std::uint32_t>{};
}

// The plan's steps: draws inside render passes, pictures copied in between them. A whole
// frame starts with a pass that clears the image; after a picture, a pass keeps what the
// image holds.
void VkRenderer::record_frame(std::uint32_t index, const ImDrawData& dd, const DrawPlan& plan,
                              bool whole, const TextureRect& area, std::uint32_t clear_rgb) {
    VkClearValue clear_value{};
    // Each 8-bit channel becomes a float from 0 to 1: 0x336699 gives 0.2, 0.4 and 0.6.
    clear_value.color.float32[0] = ((clear_rgb >> 16) & 255) / 255.0f;
    clear_value.color.float32[1] = ((clear_rgb >> 8) & 255) / 255.0f;
    clear_value.color.float32[2] = (clear_rgb & 255) / 255.0f;
    clear_value.color.float32[3] = 1.0f;
    VkClearAttachment clear{};
    clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    clear.colorAttachment = 0;
    clear.clearValue = clear_value;
    auto vk_rect = [](const TextureRect& r) {
        return VkRect2D{{r.x, r.y},
                        {static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h)}};
    };
    // For a partial frame the image counts as cleared from the start, so even its first pass keeps
    // the picture. In a whole frame only the first pass clears; later ones must keep what has been
    // drawn by then.
    bool in_pass = false, cleared = !whole;
    VkDescriptorSet bound = VK_NULL_HANDLE;
    auto begin = [&] {
        VkRenderPassBeginInfo rbi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        rbi.renderPass = cleared ? pass_keep_ : pass_;
        rbi.framebuffer = fbs_[index];
        // The clearing pass discards the old contents, so it has to cover the full image. A
        // keeping pass is limited to the bounds of the pieces.
        rbi.renderArea = cleared ? vk_rect(area) : VkRect2D{{0, 0}, extent_};
        rbi.clearValueCount = 1;
        rbi.pClearValues = &clear_value;
        vkCmdBeginRenderPass(cmd_, &rbi, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
        VkDeviceSize zero = 0;
        vkCmdBindVertexBuffers(cmd_, 0, 1, &vbuf_.buf, &zero);
        vkCmdBindIndexBuffer(cmd_, ibuf_.buf, 0,
                             sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
        VkViewport vp{0, 0, static_cast<float>(extent_.width), static_cast<float>(extent_.height),
                      0, 1};
        vkCmdSetViewport(cmd_, 0, 1, &vp);
        const float fw = dd.DisplaySize.x > 0 ? dd.DisplaySize.x : 1,
                    fh = dd.DisplaySize.y > 0 ? dd.DisplaySize.y : 1;
        // Scale and offset that take toolkit coordinates to Vulkan's -1 to 1 range. With a display
        // 1280 wide at position 0, the scale is 2 / 1280 and the offset -1, so x = 640 gives 0 and
        // x = 1280 gives 1. A display size of 0 was replaced by 1 above to avoid dividing by it.
        const float push[4] = {2.0f / fw, 2.0f / fh, -1.0f - dd.DisplayPos.x * (2.0f / fw),
                               -1.0f - dd.DisplayPos.y * (2.0f / fh)};
        vkCmdPushConstants(cmd_, layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, push);
        // Forgetting the bound set makes the first draw of every pass bind its own.
        bound = VK_NULL_HANDLE;
        in_pass = cleared = true;
    };
    // Begun even if the plan has no steps or starts with a picture, since the clear happens only
    // by beginning this pass.
    if (whole) begin();
    // Runs through the picture buffer in step with scale_pictures(): both visit the steps in order
    // and advance by width * height * 4. After a picture of 100 by 50 the next one starts at byte
    // 20000.
    VkDeviceSize picture_at = 0;
    for (const DrawStep& s : plan.steps) {
        if (s.kind == DrawStep::Kind::Picture) {
            // Copies and the barriers around them may not be recorded inside this render pass, so
            // it ends here. The next step that draws begins a new one, and two pictures in a row
            // have no empty pass between them.
            if (in_pass) vkCmdEndRenderPass(cmd_);
            in_pass = false;
            copy_picture(index, s.rect, picture_at);
            picture_at += static_cast<VkDeviceSize>(s.rect.w) * s.rect.h * 4;
            continue;
        }
        if (!in_pass) begin();
        switch (s.kind) {
            case DrawStep::Kind::Clear: {
                const VkClearRect cr{vk_rect(s.rect), 0, 1};
                // Fills the rectangle with the background colour without blending. Inside a kept
                // picture this is what removes the old pixels before the piece is drawn again.
                vkCmdClearAttachments(cmd_, 1, &clear, 1, &cr);
                break;
            }
            case DrawStep::Kind::Callback:
                // The reset value is a marker the toolkit defines, not a function, so it must not
                // be called.
                if (s.cmd->UserCallback != ImDrawCallback_ResetRenderState)
                    s.cmd->UserCallback(s.list, s.cmd);
                break;
            case DrawStep::Kind::Draw: {
                auto tex = textures_.find(reinterpret_cast<VkDescriptorSet>(s.texture));
                // A texture destroyed since the draw list was built is left out, and the rest of
                // the frame is still drawn.
                if (tex == textures_.end()) break;
                const VkRect2D sci = vk_rect(s.rect);
                vkCmdSetScissor(cmd_, 0, 1, &sci);
                if (tex->second.set != bound) {
                    bound = tex->second.set;
                    vkCmdBindDescriptorSets(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, 0, 1,
                                            &bound, 0, nullptr);
                }
                vkCmdDrawIndexed(cmd_, s.count, 1, s.first_index, s.vertex_base, 0);
                break;
            }
            case DrawStep::Kind::Picture:
                break;
        }
    }
    if (in_pass) vkCmdEndRenderPass(cmd_);
}

// One picture's pixels, scaled already, from the picture buffer into the image, which is
// presentable before and after.
void VkRenderer::copy_picture(std::uint32_t index, const TextureRect& r, VkDeviceSize at) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.oldLayout = shown_layout_;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = images_[index];
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The image may have been written by a render pass or by the copy of an earlier picture, so
    // this copy waits for both kinds of write.
    b.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(
        cmd_, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
        VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
    VkBufferImageCopy reg{};
    reg.bufferOffset = at;
    reg.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    reg.imageOffset = {r.x, r.y, 0};
    reg.imageExtent = {static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h), 1};
    vkCmdCopyBufferToImage(cmd_, pictures_.buf, images_[index],
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &reg);
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = shown_layout_;
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // What follows may be a pass that loads and draws, another picture, or the read-back of a
    // capture; each must see the copied pixels.
    b.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                      VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    vkCmdPipelineBarrier(
        cmd_, VK_PIPELINE_STAGE_TRANSFER_BIT,
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
        nullptr, 0, nullptr, 1, &b);
}

// Every picture step's pixels, scaled from its texture by pixman's bilinear filter into
// the picture buffer, one after another in the order of the steps.
Status VkRenderer::scale_pictures(const DrawPlan& plan) {
    // The total is needed first, since growing the buffer half way through would lose the pictures
    // already scaled into it.
    VkDeviceSize bytes = 0;
    for (const DrawStep& s : plan.steps)
        if (s.kind == DrawStep::Kind::Picture)
            bytes += static_cast<VkDeviceSize>(s.rect.w) * s.rect.h * 4;
    if (bytes == 0) {
        // Pictures that stopped changing (an idle session): after a while the window's
        // worth of scaled pixels goes until one changes again. The frame before is done
        // with it.
        if (++frames_without_pictures_ > kPictureBufferFrames) drop_buffer(pictures_);
        return {};
    }
    frames_without_pictures_ = 0;
    // Replacing the buffer here is allowed because render() has waited for the frame that last
    // copied from it.
    if (pictures_.size < bytes)
        if (auto st = make_buffer(pictures_, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT); !st)
            return st;
    auto* out = static_cast<std::uint8_t*>(pictures_.map);
    for (const DrawStep& s : plan.steps) {
        if (s.kind != DrawStep::Kind::Picture) continue;
        const auto it = textures_.find(reinterpret_cast<VkDescriptorSet>(s.texture));
        // The pixman format is chosen so the bytes come out in the image's own order, as the copy
        // into it converts nothing.
        if (it != textures_.end() && it->second.texels)
            scale_picture(it->second.texels, it->second.w, it->second.h,
                          static_cast<int>(it->second.pitch), s.map, s.rect, out,
                          format_ == VK_FORMAT_B8G8R8A8_UNORM ? PIXMAN_a8r8g8b8 : PIXMAN_a8b8g8r8);
        // Advances even when the texture was not found, or every later picture would be read from
        // the wrong offset by record_frame().
        out += static_cast<std::size_t>(s.rect.w) * s.rect.h * 4;
    }
    return {};
}

// The order of the steps matters. The wait comes before anything the last frame used is touched;
// acquire() comes before the damage is worked out, because the region depends on which image was
// obtained; and the geometry must be in its buffers before the submission.
Status VkRenderer::render(const ImDrawData& dd, std::uint32_t clear_rgb, const Damage& damage,
                          RgbaImage* capture) {
    int dw = 0, dh = 0;
    SDL_Vulkan_GetDrawableSize(win_, &dw, &dh);
    if (dw <= 0 || dh <= 0) {
        // Damage that arrives while the window has no area would otherwise be forgotten. The flag
        // stays set until a present succeeds and turns the next drawn frame into a whole one.
        lost_picture_ = lost_picture_ || !damage.empty();
        return {};
    }
    // Nothing changed: the window keeps its picture.
    if (damage.empty() && !capture) return {};
    vkWaitForFences(dev_, 1, &fence_, VK_TRUE, UINT64_MAX);
    auto acquired = acquire(dw, dh);
    if (!acquired) return err(acquired.error());
    if (!*acquired) {
        // No image to draw into: the frame is not shown, so the next cannot build on it.
        lost_picture_ = lost_picture_ || !damage.empty();
        if (capture) *capture = RgbaImage{};
        return {};
    }
    const std::uint32_t index = **acquired;
    // This frame against the picture on screen, and what the image lacks of it.
    const Damage changed = lost_picture_ ? Damage::whole() : damage;
    // How many presents ago the image was last shown, counting this one. With 7 presents so far,
    // an image held since number 7 has age 1 and lacks only this frame's changes; one held since
    // number 5 has age 3 and lacks the changes of the two presents between as well. Age 0 means it
    // has not been shown.
    const int age = held_[index] ? static_cast<int>(presents_ + 1 - held_[index]) : 0;
    const Damage region = history_.region(changed, age);
    const std::vector<TextureRect> pieces =
        region.full ? std::vector<TextureRect>{} : cover_rects(region.rects, kPieces);
    // False when the image already holds the current picture, as for a capture without damage.
    // Nothing is drawn then, but the image has been acquired and still goes through submission and
    // present.
    const bool draws = region.full || !pieces.empty();

    // Geometry into host-visible buffers: the frame's vertices, and its own indices or
    // those the pieces keep.
    const DrawPlan plan = draws
                              ? plan_draws(dd, static_cast<int>(extent_.width),
                                           static_cast<int>(extent_.height), pieces, picture_size_)
                              : DrawPlan{};
    if (auto st = scale_pictures(plan); !st) return st;
    if (draws) {
        // At least one vertex and one index are counted, because Vulkan does not allow a buffer of
        // size 0. New buffers get twice the need: 1000 vertices of 20 bytes need 20000 bytes and
        // get 40000, which lasts up to 2000 vertices.
        const VkDeviceSize vbytes =
            static_cast<VkDeviceSize>(std::max(dd.TotalVtxCount, 1)) * sizeof(ImDrawVert);
        const std::size_t icount =
            plan.own_indices ? plan.indices.size() : static_cast<std::size_t>(dd.TotalIdxCount);
        const VkDeviceSize ibytes = std::max<VkDeviceSize>(icount, 1) * sizeof(ImDrawIdx);
        if (vbuf_.size < vbytes)
            if (auto st = make_buffer(vbuf_, vbytes * 2, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT); !st)
                return st;
        if (ibuf_.size < ibytes)
            if (auto st = make_buffer(ibuf_, ibytes * 2, VK_BUFFER_USAGE_INDEX_BUFFER_BIT); !st)
                return st;
        auto* v = static_cast<ImDrawVert*>(vbuf_.map);
        auto* i = static_cast<ImDrawIdx*>(ibuf_.map);
        // The lists are laid end to end in their own order, which is the numbering that the plan's
        // vertex bases and first indices must follow. The plan's own indices, if it has any,
        // replace those of the lists as a whole.
        for (int n = 0; n < dd.CmdListsCount; ++n) {
            const ImDrawList* l = dd.CmdLists[n];
            std::memcpy(v, l->VtxBuffer.Data, l->VtxBuffer.Size * sizeof(ImDrawVert));
            v += l->VtxBuffer.Size;
            if (!plan.own_indices) {
                std::memcpy(i, l->IdxBuffer.Data, l->IdxBuffer.Size * sizeof(ImDrawIdx));
                i += l->IdxBuffer.Size;
            }
        }
        if (plan.own_indices) std::memcpy(i, plan.indices.data(), icount * sizeof(ImDrawIdx));
    }
    // A host target needs no copy on the device: its pixels can be read from memory after the
    // present.
    const bool copy = capture && can_copy_ && !host_present_;
    const VkDeviceSize shot_bytes = static_cast<VkDeviceSize>(extent_.width) * extent_.height * 4;
    if (copy && readback_.size < shot_bytes)
        if (auto st = make_buffer(readback_, shot_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT); !st)
            return st;

    vkResetCommandBuffer(cmd_, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd_, &bi);
    if (draws)
        record_frame(index, dd, plan, region.full,
                     region.full ? TextureRect{0, 0, static_cast<int>(extent_.width),
                                               static_cast<int>(extent_.height)}
                                 : bounds_of(pieces),
                     clear_rgb);
    if (copy) {
        // Recorded after the draws and before the present, because once presented the image is no
        // longer ours to read. The second barrier below puts it back into the layout that
        // presenting expects.
        VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        b.oldLayout = shown_layout_;
        b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = images_[index];
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        b.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        vkCmdPipelineBarrier(
            cmd_, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
        VkBufferImageCopy reg{};
        reg.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        reg.imageExtent = {extent_.width, extent_.height, 1};
        vkCmdCopyImageToBuffer(cmd_, images_[index], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               readback_.buf, 1, &reg);
        b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        b.newLayout = shown_layout_;
        b.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        b.dstAccessMask = 0;
        vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1,
                             &b);
    }
    vkEndCommandBuffer(cmd_);
    // The transfer stage is included because a frame can touch the image by a copy, for a picture
    // or a capture. With the colour stage alone such a copy could run before the image is
    // available.
    VkPipelineStageFlags wait_stage =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    const std::uint32_t semaphores = host_present_ ? 0 : 1;  // no swapchain to meet
    si.waitSemaphoreCount = semaphores;
    si.pWaitSemaphores = &acquired_;
    si.pWaitDstStageMask = &wait_stage;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd_;
    si.signalSemaphoreCount = semaphores;
    si.pSignalSemaphores = &finished_;
    vkResetFences(dev_, 1, &fence_);
    if (VkResult r = vkQueueSubmit(queue_, 1, &si, fence_); r) return err(vk_err("submit", r));
    // Gets this frame's changes rather than the larger region that was drawn: the region makes up
    // for what this one image missed, and the window has shown those older changes already.
    if (auto st = present(index, changed); !st) return st;
    if (capture && host_present_) {
        // The frame is done (present waited for it): its pixels are in host memory.
        *capture =
            can_copy_ ? RgbaImage(static_cast<int>(extent_.width), static_cast<int>(extent_.height))
                      : RgbaImage{};
        // Rows are stepped by the target's own length, which may include padding, and written
        // packed. The target is B8G8R8A8, so the bytes 99 66 33 in hexadecimal become 33 66 99,
        // and alpha is set to 255 whatever was stored.
        for (int y = 0; y < capture->height; ++y) {
            const std::uint8_t* src = target_px_ + static_cast<std::size_t>(y) * target_words_ * 4;
            std::uint8_t* dst = &capture->pixels[static_cast<std::size_t>(y) * capture->width * 4];
            for (int x = 0; x < capture->width; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = 255;
            }
        }
        return {};
    }
    if (capture && !copy) *capture = RgbaImage{};  // this swapchain cannot be read back
    if (copy) {
        // Presenting to a swapchain does not wait for the device, so the copy into the read-back
        // buffer may still be running.
        vkWaitForFences(dev_, 1, &fence_, VK_TRUE, UINT64_MAX);
        RgbaImage img(static_cast<int>(extent_.width), static_cast<int>(extent_.height));
        const auto* src = static_cast<const std::uint8_t*>(readback_.map);
        // Tells whether red is the third byte or the first. Green is in the middle either way, and
        // the copy's rows are packed, so one index serves source and target.
        const bool bgra = format_ == VK_FORMAT_B8G8R8A8_UNORM || format_ == VK_FORMAT_B8G8R8A8_SRGB;
        for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
            img.pixels[i + 0] = src[i + (bgra ? 2 : 0)];
            img.pixels[i + 1] = src[i + 1];
            img.pixels[i + 2] = src[i + (bgra ? 0 : 2)];
            img.pixels[i + 3] = 255;
        }
        *capture = std::move(img);
        // Read-backs are rare (screenshots): the window's worth of memory goes with it.
        drop_buffer(readback_);
    }
    return {};
}

// Shows the image, naming the rectangles that differ from the picture on screen where the
// platform takes them.
Status VkRenderer::present(std::uint32_t index, const Damage& changed) {
    const std::vector<TextureRect> rects =
        changed.full ? std::vector<TextureRect>{} : cover_rects(changed.rects, kPieces);
    if (host_present_) {
        // The presenter reads the pixels on the CPU, so the drawing has to be finished, not merely
        // submitted.
        vkWaitForFences(dev_, 1, &fence_, VK_TRUE, UINT64_MAX);
        const TextureRect whole{0, 0, static_cast<int>(extent_.width),
                                static_cast<int>(extent_.height)};
        const std::span<const TextureRect> shown =
            changed.full ? std::span<const TextureRect>(&whole, 1) : std::span(rects);
        // The row length in words is passed as the width, so that padded rows are stepped over
        // correctly; the presenter itself cuts the copy to the window's surface.
        if (auto st = host_present_->present(reinterpret_cast<const std::uint32_t*>(target_px_),
                                             target_words_, whole.h, shown);
            !st)
            return st;
        // Only after the frame has been handed over may the image count as holding it, the changes
        // enter the history and a lost picture be considered made good. The swapchain path below
        // does the same.
        held_[index] = ++presents_;
        history_.presented(changed);
        lost_picture_ = false;
        return {};
    }
    std::vector<VkRectLayerKHR> layers;
    for (const TextureRect& r : rects)
        layers.push_back(
            {{r.x, r.y}, {static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h)}, 0});
    // These structures hold pointers to one another and to the list of layers, so the list must be
    // complete by now and all of them must live until the present call.
    const VkPresentRegionKHR region{static_cast<std::uint32_t>(layers.size()), layers.data()};
    VkPresentRegionsKHR regions{VK_STRUCTURE_TYPE_PRESENT_REGIONS_KHR};
    regions.swapchainCount = 1;
    regions.pRegions = &region;
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    // No rectangles at all means the whole image changed.
    if (incremental_ && !layers.empty()) pi.pNext = &regions;
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &finished_;
    pi.swapchainCount = 1;
    pi.pSwapchains = &swap_;
    pi.pImageIndices = &index;
    const VkResult pr = vkQueuePresentKHR(queue_, &pi);
    // Suboptimal and out of date are not failures here. They lead to a new swapchain below, whose
    // creation resets the ages and the history updated in between.
    if (pr != VK_SUCCESS && pr != VK_SUBOPTIMAL_KHR && pr != VK_ERROR_OUT_OF_DATE_KHR)
        return err(vk_err("present", pr));
    held_[index] = ++presents_;
    history_.presented(changed);
    lost_picture_ = false;
    if (pr != VK_SUCCESS) {
        // The next frame goes to a new swapchain, drawn whole.
        vkDeviceWaitIdle(dev_);
        if (auto st = make_swapchain(); !st) return st;
    }
    return {};
}

// Works from any stage of init(), since it looks at each handle before destroying it. The device
// must be idle first, and whatever was made from it goes before it does. Surface and instance come
// last, outside the device's block, because they may exist without one.
void VkRenderer::teardown() {
    if (dev_) {
        vkDeviceWaitIdle(dev_);
        // The descriptor sets are not freed one by one: destroying their pool further down takes
        // them along, just as the command pool takes the command buffer.
        for (auto& [id, t] : textures_) {
            vkDestroyImageView(dev_, t.view, nullptr);
            vkDestroyImage(dev_, t.image, nullptr);
            vkFreeMemory(dev_, t.mem, nullptr);
        }
        textures_.clear();
        drop_buffer(vbuf_);
        drop_buffer(ibuf_);
        drop_buffer(staging_);
        drop_buffer(readback_);
        drop_buffer(pictures_);
        drop_swapchain();
        if (pipeline_) vkDestroyPipeline(dev_, pipeline_, nullptr);
        if (layout_) vkDestroyPipelineLayout(dev_, layout_, nullptr);
        if (dpool_) vkDestroyDescriptorPool(dev_, dpool_, nullptr);
        if (set_layout_) vkDestroyDescriptorSetLayout(dev_, set_layout_, nullptr);
        if (sampler_) vkDestroySampler(dev_, sampler_, nullptr);
        if (sampler_nearest_) vkDestroySampler(dev_, sampler_nearest_, nullptr);
        if (pass_) vkDestroyRenderPass(dev_, pass_, nullptr);
        if (pass_keep_) vkDestroyRenderPass(dev_, pass_keep_, nullptr);
        if (acquired_) vkDestroySemaphore(dev_, acquired_, nullptr);
        if (finished_) vkDestroySemaphore(dev_, finished_, nullptr);
        if (fence_) vkDestroyFence(dev_, fence_, nullptr);
        if (pool_) vkDestroyCommandPool(dev_, pool_, nullptr);
        vkDestroyDevice(dev_, nullptr);
        dev_ = VK_NULL_HANDLE;
    }
    if (surface_) vkDestroySurfaceKHR(inst_, surface_, nullptr);
    surface_ = VK_NULL_HANDLE;
    if (inst_) vkDestroyInstance(inst_, nullptr);
    inst_ = VK_NULL_HANDLE;
}

}  // namespace

// If init() fails, leaving this function destroys the half-built renderer and releases what it had
// made; the caller gets only the error.
Result<std::unique_ptr<Renderer>> make_vk_renderer(SDL_Window* w, bool force_soft) {
    auto r = std::make_unique<VkRenderer>(w, force_soft);
    if (auto st = r->init(); !st) return err(st.error());
    return std::unique_ptr<Renderer>(std::move(r));
}

}  // namespace tavro
