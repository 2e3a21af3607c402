// JPEG through libjpeg-turbo. libjpeg reports errors through a callback that must not return;
// ours jumps back to the call that started the work (setjmp in a frame without C++ objects),
// so no library error ever exits the program or unwinds through C code.
#include <bit>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/codecs.h"

namespace kelpics::codecs {
namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;
// Our pixel in memory, as libjpeg names byte orders.
constexpr J_COLOR_SPACE kPixelSpace = kLittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
constexpr J_COLOR_SPACE kPixelSpaceNoAlpha = kLittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
// libjpeg's working memory for one picture (progressive pictures keep all coefficients).
constexpr long kMaxJpegMemory = 1L << 30;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

// Warnings are silent, except that data ending early (at the file's end or at a marker inside
// the picture's data) makes the picture undecodable: libjpeg would fill the rest with grey, for
// as many rows as the header claims.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER)) ErrorExit(cinfo);
}

void OutputMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
}

struct Decoder {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    bool created = false;
    bool tooLarge = false;
    TPixels pixels;
    ~Decoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// CMYK samples (4 bytes a pixel) to our pixels, in place. Adobe's writers store the inks
// inverted; others store them as they are.
void CmykToPixels(uint8_t* row, size_t count, bool inverted) {
    for (size_t i = 0; i < count; ++i) {
        unsigned c = row[4 * i], m = row[4 * i + 1], y = row[4 * i + 2], k = row[4 * i + 3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        const TColor32 p = Color32(uint8_t((c * k + 127) / 255), uint8_t((m * k + 127) / 255), uint8_t((y * k + 127) / 255));
        std::memcpy(row + 4 * i, &p, 4);
    }
}

// No C++ object lives in this frame: a library error jumps back to the setjmp.
bool Decode(Decoder& d, const uint8_t* data, size_t size) {
    d.cinfo.err = &d.err.pub;
    InstallErrorManager(d.err);
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.mem->max_memory_to_use = kMaxJpegMemory;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return false;
    if (!PictureSizeAccepted(d.cinfo.image_width, d.cinfo.image_height)) {
        d.tooLarge = true;
        return false;
    }
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : kPixelSpace;
    jpeg_start_decompress(&d.cinfo);
    const size_t w = d.cinfo.output_width, h = d.cinfo.output_height;
    if (d.cinfo.output_components != 4 || w != d.cinfo.image_width || h != d.cinfo.image_height) return false;
    // Rows are added as they decode, so a picture whose data ends early never costs the
    // memory of its claimed size.
    d.pixels.reserve(std::min<size_t>(w * h, size_t(1) << 22));
    while (d.cinfo.output_scanline < h) {
        const size_t y = d.cinfo.output_scanline;
        d.pixels.resize((y + 1) * w);
        JSAMPROW row = reinterpret_cast<JSAMPROW>(d.pixels.data() + y * w);
        if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) return false;
        if (cmyk) CmykToPixels(row, w, d.cinfo.saw_Adobe_marker);
    }
    return true;
}

struct Encoder {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    bool created = false;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    ~Encoder() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
};

bool Encode(Encoder& e, const TBitmap32& bitmap, int quality, bool progressive) {
    e.cinfo.err = &e.err.pub;
    InstallErrorManager(e.err);
    if (setjmp(e.err.jump)) return false;
    jpeg_create_compress(&e.cinfo);
    e.created = true;
    jpeg_mem_dest(&e.cinfo, &e.out, &e.outSize);
    e.cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
    e.cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
    e.cinfo.input_components = 4;
    e.cinfo.in_color_space = kPixelSpaceNoAlpha;
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, quality, TRUE);
    e.cinfo.optimize_coding = TRUE;
    e.cinfo.dct_method = JDCT_FLOAT;
    // A web image needs no JFIF marker: its density fields say nothing, and decoders take
    // three components as YCbCr without it.
    e.cinfo.write_JFIF_header = FALSE;
    if (progressive) jpeg_simple_progression(&e.cinfo);
    jpeg_start_compress(&e.cinfo, TRUE);
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        // libjpeg takes rows as non-const but only reads them.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<TColor32*>(bitmap.ScanLine(int(e.cinfo.next_scanline))));
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

}  // namespace

std::optional<TBitmap32> DecodeJpeg(std::string_view bytes) {
    Decoder d;
    const bool ok = Decode(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (d.tooLarge) throw EPictureTooLarge(d.cinfo.image_width, d.cinfo.image_height);
    if (!ok) return std::nullopt;
    return TBitmap32(int(d.cinfo.output_width), int(d.cinfo.output_height), std::move(d.pixels));
}

std::string EncodeJpeg(const TBitmap32& bitmap, int quality) {
    if (bitmap.Empty()) return {};
    // Baseline and progressive, whichever is smaller: progressive usually wins on screen
    // shots of some size, baseline on small or very flat ones.
    Encoder baseline, progressive;
    const bool haveBaseline = Encode(baseline, bitmap, quality, false);
    const bool haveProgressive = Encode(progressive, bitmap, quality, true);
    const Encoder* best = haveBaseline ? &baseline : haveProgressive ? &progressive : nullptr;
    if (haveBaseline && haveProgressive && progressive.outSize < baseline.outSize) best = &progressive;
    if (!best) return {};
    return std::string(reinterpret_cast<const char*>(best->out), best->outSize);
}

}  // namespace kelpics::codecs
