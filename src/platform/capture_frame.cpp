/*
 * Pixel work on BGRA images: choosing the output size, copying or resampling, telling a blank
 * frame and drawing the cursor. scale_copy works out the column positions once, then lets
 * resample_rows fill separate bands of rows, on threads where it pays to split; the bands share
 * only read-only data, so no lock is needed. compose_cursor and cursor_area repeat the same
 * placement arithmetic and must change together, or the reported rectangle no longer matches the
 * pixels drawn. Nothing is kept between calls.
 */
#include "platform/capture_frame.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace tavro::platform {

std::pair<std::uint32_t, std::uint32_t> output_size(std::uint32_t w, std::uint32_t h) {
    if (w <= 1920) return {w, h};
    // Adding w / 2 before dividing rounds to nearest: 3440 x 1440 gives 803.7 and so 804 rows. A
    // flat image such as 10000 x 1 would round to no rows, hence the minimum of one.
    std::uint64_t nh = (std::uint64_t(h) * 1920 + w / 2) / w;
    if (nh == 0) nh = 1;
    return {1920, std::uint32_t(nh)};
}

namespace {

// Where one output column reads from: byte offsets (pixel index times 4) of two neighbouring
// source pixels, and the share of the right one in 256ths.
struct Column {
    std::uint64_t left;
    std::uint64_t right;
    std::uint32_t weight;
};

// What all bands read. The pointers are borrowed, so the image and the column table must outlive
// every worker.
struct ResampleCtx {
    const std::uint8_t* src;
    std::size_t stride;
    std::uint32_t src_h;
    std::uint32_t dst_h;
    std::size_t row;
    const std::vector<Column>* cols;
};

void resample_rows(const ResampleCtx& c, std::uint32_t first_row, std::uint8_t* band,
                   std::size_t band_len) {
    const std::uint32_t rows = std::uint32_t(band_len / c.row);
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint64_t y = first_row + i;
        // The centre of output row y in source rows, in 256ths; taking off 128 (half a row) turns
        // it into a row index plus fraction. Shrinking 4 rows to 2, y = 0 gives 256 - 128 = 128:
        // row 0 and row 1 in equal parts.
        const std::int64_t r = std::int64_t((2 * y + 1) * c.src_h * 128 / c.dst_h);
        // When enlarging, the first centres fall above the middle of source row 0 and would go
        // negative.
        const std::uint64_t f = r - 128 > 0 ? std::uint64_t(r - 128) : 0;
        const std::uint64_t y0 = std::min<std::uint64_t>(f / 256, c.src_h - 1);
        // The last source row has no neighbour below, so it is blended with itself.
        const std::uint64_t y1 = std::min<std::uint64_t>(y0 + 1, c.src_h - 1);
        const std::uint32_t fy = std::uint32_t(f % 256);
        const std::uint8_t* r0 = c.src + y0 * c.stride;
        const std::uint8_t* r1 = c.src + y1 * c.stride;
        std::uint8_t* out = band + std::size_t(i) * c.row;
        for (const Column& col : *c.cols) {
            const std::uint32_t fx = col.weight;
            // The four weights add up to 65536, so the 32768 added below rounds to nearest, and
            // the sum stays within 32 bits with a result of at most 255.
            const std::uint32_t wa = (256 - fx) * (256 - fy), wb = fx * (256 - fy);
            const std::uint32_t wc = (256 - fx) * fy, wd = fx * fy;
            for (int ch = 0; ch < 3; ++ch) {
                out[ch] = std::uint8_t((r0[col.left + ch] * wa + r0[col.right + ch] * wb +
                                        r1[col.left + ch] * wc + r1[col.right + ch] * wd + 32768) /
                                       65536);
            }
            out[3] = 255;
            out += 4;
        }
    }
}

}  // namespace

void scale_copy(const std::uint8_t* src, std::size_t /*src_len*/, std::uint32_t src_w,
                std::uint32_t src_h, std::size_t src_stride, std::uint8_t* dst,
                std::size_t /*dst_len*/, std::uint32_t dst_w, std::uint32_t dst_h,
                unsigned threads) {
    const std::size_t row = std::size_t(dst_w) * 4;
    // Besides having nothing to do, a zero size would be a division by zero further down.
    if (src_w == 0 || src_h == 0 || dst_w == 0 || dst_h == 0) return;
    if (src_w == dst_w && src_h == dst_h) {
        for (std::uint32_t y = 0; y < dst_h; ++y) {
            std::uint8_t* d = dst + y * row;
            // Copied row by row because the source stride may include padding while the output is
            // packed.
            std::memcpy(d, src + y * src_stride, row);
            for (std::size_t x = 3; x < row; x += 4) d[x] = 255;
        }
        return;
    }
    // Column positions are the same for every row. The arithmetic matches that for rows in
    // resample_rows.
    std::vector<Column> cols(dst_w);
    for (std::uint64_t x = 0; x < dst_w; ++x) {
        const std::int64_t c = std::int64_t((2 * x + 1) * src_w * 128 / dst_w);
        const std::uint64_t f = c - 128 > 0 ? std::uint64_t(c - 128) : 0;
        const std::uint64_t x0 = std::min<std::uint64_t>(f / 256, src_w - 1);
        const std::uint64_t x1 = std::min<std::uint64_t>(x0 + 1, src_w - 1);
        cols[x] = Column{x0 * 4, x1 * 4, std::uint32_t(f % 256)};
    }
    const ResampleCtx ctx{src, src_stride, src_h, dst_h, row, &cols};
    unsigned t = threads == 0 ? 1 : std::min(threads, 8u);
    // No more bands than rows, so that no band is empty.
    const std::uint32_t bands = std::min<std::uint32_t>(dst_h, t);
    if (bands < 2) {
        resample_rows(ctx, 0, dst, std::size_t(dst_h) * row);
        return;
    }
    // Rounded up, so the last band may be short and there may be fewer bands than planned: 10 rows
    // over 4 give 3, 3, 3 and 1, while 9 rows over 8 give four bands of 2 and one of 1.
    const std::uint32_t per = (dst_h + bands - 1) / bands;
    std::vector<std::thread> workers;
    workers.reserve(bands);
    for (std::uint32_t first = 0; first < dst_h; first += per) {
        const std::uint32_t n = std::min(per, dst_h - first);
        std::uint8_t* band = dst + std::size_t(first) * row;
        const std::size_t len = std::size_t(n) * row;
        try {
            workers.emplace_back(
                [&ctx, first, band, len] { resample_rows(ctx, first, band, len); });
        } catch (...) {
            // No thread to be had: do the band here rather than leave it unwritten.
            resample_rows(ctx, first, band, len);
        }
    }
    // The workers read ctx and cols on this stack frame, so they must end before it does.
    for (auto& w : workers) w.join();
}

bool is_blank_frame(const std::uint8_t* data, std::size_t len) {
    if (len < 4) return true;
    // A step in pixels taken from a length in bytes: len / 4 pixels over len / 32768 leaves about
    // 8192 samples. 1920 x 1080 gives step 253 and 8197 samples, of which 16 may differ.
    const std::size_t step = std::max<std::size_t>(len / 32768, 1);
    const std::size_t pixels = len / 4;
    const std::size_t samples = (pixels + step - 1) / step;
    std::size_t differ = 0;
    for (std::size_t p = 0; p < pixels; p += step) {
        const std::uint8_t* q = data + p * 4;
        if (q[0] != data[0] || q[1] != data[1] || q[2] != data[2]) ++differ;
    }
    return differ * 500 <= samples;
}

void compose_cursor(CaptureFrame& frame, std::uint32_t out_w, std::uint32_t out_h,
                    const PremulCursor& cur, std::int64_t cx, std::int64_t cy) {
    // Draws only into pixels the frame owns; an empty vector beside a lent view fails this test
    // and the frame stays as it is.
    if (frame.data.size() != std::size_t(frame.width) * frame.height * 4) return;
    compose_cursor(frame.data.data(), frame.width, frame.height, out_w, out_h, cur, cx, cy);
}

void compose_cursor(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                    std::uint32_t out_w, std::uint32_t out_h, const PremulCursor& cur,
                    std::int64_t cx, std::int64_t cy) {
    // Signed, because a cursor partly off the left or top edge starts at a negative position.
    const std::int64_t W = width, H = height;
    const std::int64_t ow = out_w, oh = out_h, cw = cur.width, ch = cur.height;
    if (W == 0 || H == 0 || ow == 0 || oh == 0 || cw == 0 || ch == 0) return;
    if (cur.bgra.size() != std::size_t(cw * ch * 4)) return;
    // The picture's left edge is the hot spot less its offset, scaled to the frame: on a 3840 wide
    // screen shown at 1920, cx 100 with hot_x 4 gives 96 / 2 = 48.
    const std::int64_t x0 = (cx - cur.hot_x) * W / ow;
    const std::int64_t y0 = (cy - cur.hot_y) * H / oh;
    // A small cursor on a much reduced frame still gets one pixel.
    const std::int64_t dw = std::max<std::int64_t>(cw * W / ow, 1);
    const std::int64_t dh = std::max<std::int64_t>(ch * H / oh, 1);
    for (std::int64_t r = 0; r < dh; ++r) {
        const std::int64_t y = y0 + r;
        if (y < 0 || y >= H) continue;
        // Back from frame rows to picture rows; at half size, row 5 reads picture row 10. The
        // limit keeps the read inside the picture.
        const std::int64_t sr = std::min(r * oh / H, ch - 1);
        for (std::int64_t c = 0; c < dw; ++c) {
            const std::int64_t x = x0 + c;
            if (x < 0 || x >= W) continue;
            const std::int64_t sc = std::min(c * ow / W, cw - 1);
            const std::uint8_t* s = &cur.bgra[std::size_t((sr * cw + sc) * 4)];
            if ((s[0] | s[1] | s[2] | s[3]) == 0) continue;
            std::uint8_t* d = pixels + std::size_t((y * W + x) * 4);
            const unsigned a = s[3];
            for (int k = 0; k < 3; ++k) {
                // The colour already carries its alpha, so only the background is weighted: 200
                // under alpha 128 and colour 100 gives 100 + 100 = 200. The cap below catches
                // colours larger than their alpha allows.
                const unsigned v = (d[k] * (255 - a) + 127) / 255 + s[k];
                d[k] = std::uint8_t(std::min(255u, v));
            }
        }
    }
}

PixelRect cursor_area(std::uint32_t width, std::uint32_t height, std::uint32_t out_w,
                      std::uint32_t out_h, const PremulCursor& cur, std::int64_t cx,
                      std::int64_t cy) {
    const std::int64_t W = width, H = height;
    const std::int64_t ow = out_w, oh = out_h, cw = cur.width, ch = cur.height;
    if (W == 0 || H == 0 || ow == 0 || oh == 0 || cw == 0 || ch == 0) return {};
    const std::int64_t x0 = (cx - cur.hot_x) * W / ow;
    const std::int64_t y0 = (cy - cur.hot_y) * H / oh;
    const std::int64_t x1 = std::min(x0 + std::max<std::int64_t>(cw * W / ow, 1), W);
    const std::int64_t y1 = std::min(y0 + std::max<std::int64_t>(ch * H / oh, 1), H);
    // A cursor starting at -5 and 16 wide keeps the 11 columns from 0 on. One wholly outside ends
    // with left >= x1 or top >= y1.
    const std::int64_t left = std::max<std::int64_t>(x0, 0), top = std::max<std::int64_t>(y0, 0);
    if (left >= x1 || top >= y1) return {};
    return PixelRect{std::uint32_t(left), std::uint32_t(top), std::uint32_t(x1 - left),
                     std::uint32_t(y1 - top)};
}

unsigned pixel_threads() {
    // The library returns 0 when it cannot tell.
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : std::min(n, 8u);
}

}  // namespace tavro::platform
