#pragma once
// A picture made to be slow: a progressive JPEG of flat grey whose file goes on, after its own scans, with
// `repeats` more scans of all the luma's AC coefficients at full precision, each of them saying "every
// block is empty" in a few bytes. Each repeat is valid (it raises no warning) and costs a decoder a pass
// over all the luma's blocks, so a file of some kilobytes holds a decoder for many seconds.
// Written by the tests and the viewer benchmark; header only so that both can have it.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

inline QByteArray ManyScanJpeg(QSize size, int repeats) {
    QImage grey(size, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);  // libjpeg's simple progression
    if (!writer.write(grey) || !file.endsWith("\xFF\xD9")) return {};
    file.chop(2);  // the end of image comes after the repeats

    // An AC table of one code, "0", for an end-of-block run of 16384 blocks plus 14 more bits (all ones:
    // 32767 blocks), in the place of table 1, which the file's own scans no longer need.
    file += QByteArray("\xFF\xC4\x00\x14\x11\x01", 6) + QByteArray(15, '\0') + QByteArray("\xE0", 1);
    // The scan: component 1 (luma), DC table 0, AC table 1, coefficients 1 to 63, no successive approximation.
    QByteArray scan("\xFF\xDA\x00\x08\x01\x01\x01\x01\x3F\x00", 10);
    const int blocks = (size.width() + 7) / 8 * ((size.height() + 7) / 8);
    QByteArray bits;  // '0' and '1' characters
    for (int covered = 0; covered < blocks; covered += 32767) bits += "0" + QByteArray(14, '1');
    while (bits.size() % 8 != 0) bits += '1';
    for (qsizetype at = 0; at < bits.size(); at += 8) {
        const char byte = char(bits.mid(at, 8).toInt(nullptr, 2));
        scan += byte;
        if (byte == '\xFF') scan += '\0';  // a data byte 0xFF is followed by a zero
    }
    for (int i = 0; i < repeats; ++i) file += scan;
    return file + "\xFF\xD9";
}
