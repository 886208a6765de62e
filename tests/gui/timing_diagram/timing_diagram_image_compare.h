#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdlib>

// Compares rendered images with a tolerance: small colour differences (anti-aliased text, a
// different rasteriser version) are ignored per pixel, and a small share of differing pixels is
// allowed.
struct ImageComparison {
  bool same = false;
  double differingShare = 0.0;  // of all pixels
  int largestDifference = 0;    // greatest channel difference of any pixel
  QImage differences;           // differing pixels in red over a faded actual image
  QString description;
};

// Compares actual with expected: pixels differ when a colour channel differs by more than
// channelTolerance; the images match when at most maxDifferingShare of the pixels differ.
inline ImageComparison CompareImages(const QImage& actualImage, const QImage& expectedImage,
                                     int channelTolerance = 40, double maxDifferingShare = 0.002) {
  ImageComparison result;
  if (actualImage.size() != expectedImage.size()) {
    result.description = QString("size %1x%2, expected %3x%4")
                             .arg(actualImage.width())
                             .arg(actualImage.height())
                             .arg(expectedImage.width())
                             .arg(expectedImage.height());
    return result;
  }
  const QImage actual = actualImage.convertToFormat(QImage::Format_ARGB32);
  const QImage expected = expectedImage.convertToFormat(QImage::Format_ARGB32);
  result.differences = actual.copy();
  long differing = 0;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const QRgb a = actual.pixel(x, y);
      const QRgb e = expected.pixel(x, y);
      const int difference =
          std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                    std::abs(qBlue(a) - qBlue(e)), std::abs(qAlpha(a) - qAlpha(e))});
      result.largestDifference = std::max(result.largestDifference, difference);
      if (difference > channelTolerance) {
        ++differing;
        result.differences.setPixel(x, y, qRgb(255, 0, 0));
      } else {
        const int grey = 200 + qGray(a) / 5;
        result.differences.setPixel(x, y, qRgb(grey, grey, grey));
      }
    }
  }
  const double pixels = static_cast<double>(actual.width()) * actual.height();
  result.differingShare = pixels > 0 ? static_cast<double>(differing) / pixels : 0.0;
  result.same = result.differingShare <= maxDifferingShare;
  result.description = QString("%1 of %2 pixels differ (%3 %), largest channel difference %4")
                           .arg(differing)
                           .arg(static_cast<long>(pixels))
                           .arg(result.differingShare * 100.0, 0, 'f', 3)
                           .arg(result.largestDifference);
  return result;
}
