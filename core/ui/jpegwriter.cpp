/*
 * Encodes and decodes JPEG in memory with libjpeg, always as 8-bit RGB, and saves an encoded
 * picture to a file. libjpeg's fatal errors jump back through setjmp into the encode or decode
 * routine, which then destroys the codec state and returns false. The public functions turn that
 * false into an empty byte array or a null image.
 */
#include "core/ui/jpegwriter.h"

#include <QSaveFile>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace sirmon {

namespace {

// libjpeg reports fatal errors through error_exit; it must not return, so it
// jumps back to the caller's set-up point. Nothing with a destructor lives
// between the setjmp and the libjpeg calls.
struct JpegError
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr cinfo)
{
    auto *e = reinterpret_cast<JpegError *>(cinfo->err);
    std::longjmp(e->jump, 1);
}

// Warnings and trace messages are silenced, so libjpeg prints nothing to stderr.
void onJpegMessage(j_common_ptr) {}

bool encodeRows(const QImage &rgb, int quality, unsigned char **buffer, unsigned long *size)
{
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onJpegError;
    err.pub.output_message = onJpegMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest allocates the output buffer with malloc, so the caller must release it with
    // free, even after a failure.
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // The TRUE argument forces baseline-compatible quantisation tables.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Each scanline of the RGB888 image matches libjpeg's three-component row layout, so rows
        // are passed without copying.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool decodeRows(const QByteArray &jpeg, QImage *out, int *components)
{
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onJpegError;
    err.pub.output_message = onJpegMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()), (unsigned long)jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // This is the component count stored in the file. It is reported even when decoding fails
    // later on.
    if (components)
        *components = cinfo.num_components;
    // Asking for RGB output expands grayscale pictures to three components as well.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // Pictures wider or taller than 30000 pixels, or decoded to anything other than three
    // components, are refused before any image memory is allocated.
    if (cinfo.output_components != 3 || cinfo.output_width > 30000 || cinfo.output_height > 30000) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    *out = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    // A null image here means the allocation failed.
    if (out->isNull()) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

QByteArray encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    // The conversion gives the three-bytes-per-pixel rows that encodeRows expects, whatever the
    // source format.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    const bool ok = encodeRows(rgb, quality, &buffer, &size);
    QByteArray bytes;
    if (ok && buffer)
        bytes = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    // The buffer is freed on both paths; free does nothing when the pointer is null.
    std::free(buffer);
    return bytes;
}

bool saveJpeg(const QImage &image, const QString &fileName, int quality, QString *error)
{
    const QByteArray bytes = encodeJpeg(image, quality);
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("The picture could not be encoded");
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file untouched.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        if (error)
            *error = QStringLiteral("Can not write %1: %2").arg(fileName, out.errorString());
        return false;
    }
    return true;
}

QImage decodeJpeg(const QByteArray &jpeg, int *components)
{
    QImage out;
    // Empty input returns a null image without calling libjpeg.
    if (jpeg.isEmpty() || !decodeRows(jpeg, &out, components))
        return {};
    return out;
}

} // namespace sirmon
