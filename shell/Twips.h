#pragma once
// Window sizes and positions are designed in twips (1/1440 inch, 15 to a pixel at 96
// dpi); these turn them into pixels at the screen's logical resolution.
#include <QGuiApplication>
#include <QScreen>
#include <QSize>
#include <cmath>

namespace Twips {

inline double DpiX() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}
inline double DpiY() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

// Twips per pixel at the screen's resolution (15 at 96 dpi).
inline double TwipsPerPixelX() { return DpiX() > 0 ? 1440.0 / DpiX() : 15.0; }
inline double TwipsPerPixelY() { return DpiY() > 0 ? 1440.0 / DpiY() : 15.0; }

inline int ToPixelsX(double twips) { return static_cast<int>(std::lround(twips * DpiX() / 1440.0)); }
inline int ToPixelsY(double twips) { return static_cast<int>(std::lround(twips * DpiY() / 1440.0)); }
inline double FromPixelsX(int pixels) { return pixels * 1440.0 / DpiX(); }
inline QSize ToPixels(double widthTwips, double heightTwips) { return {ToPixelsX(widthTwips), ToPixelsY(heightTwips)}; }

}  // namespace Twips
