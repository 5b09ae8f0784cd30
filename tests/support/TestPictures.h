#pragma once
// Pictures that the decoder and viewer tests make: any picture encoded by Qt's writers, and noise.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <random>

inline QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, format).write(image)) << format;
    return bytes;
}

// Pixels of 64 colours at random: they compress poorly, so a picture of some thousands of pixels makes a
// file of some tens of kilobytes in any format.
inline QImage Noise(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const unsigned bits = random();
            row[x] = qRgb(int(bits & 3) * 85, int(bits >> 2 & 3) * 85, int(bits >> 4 & 3) * 85);
        }
    }
    return image;
}
