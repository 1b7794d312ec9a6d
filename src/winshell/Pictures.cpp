/*
 * Draws the list's five small images and the tray icon without stored artwork: each picture is a
 * function from a point in its design grid to a colour with alpha. render samples that function 4
 * x 4 times inside every pixel and averages the samples into straight-alpha pixels; dib copies
 * them into a top-down bitmap, premultiplying on request. makeImages adds the five images to one
 * image list in the order the header's index constants expect, and makeTrayIcon wraps the tray
 * picture into an icon. Later layers in a picture function simply overwrite earlier ones, so the
 * order of the tests sets what lies on top.
 */
#include "winshell/Pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// The pictures are drawn by sampling shapes given in a design grid (14 or 48
// units), with 4 x 4 samples per pixel, so they stay smooth at every size.
namespace pb::winshell {

namespace {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// Takes 0 to 255 channels into the 0 to 1 range every picture function works in; alpha is already
// given as 0 to 1.
Rgba rgb(int r, int g, int b, double a = 1.0) {
    return {r / 255.0, g / 255.0, b / 255.0, a};
}

Rgba lerp(const Rgba& x, const Rgba& y, double t) {
    // Clamping lets callers pass ratios past either end: in ball, a point on the lower right rim
    // lies about 9.2 units from the light spot, so t is about 1.31 and (t - 0.55) / 0.45 about
    // 1.7, which is held at 1 (pure dark).
    t = std::clamp(t, 0.0, 1.0);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
}

// src over dst
Rgba over(const Rgba& src, const Rgba& dst) {
    // Source-over compositing on straight colours: each colour is weighted by its share of the
    // result alpha and divided back out. Example: a 0.65 source over an opaque pixel gives alpha 1
    // and 0.65 of the source plus 0.35 of the pixel; two fully transparent inputs give transparent
    // black.
    const double a = src.a + dst.a * (1 - src.a);
    if (a <= 0)
        return {};
    const auto c = [&](double s, double d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
    return {c(src.r, dst.r), c(src.g, dst.g), c(src.b, dst.b), a};
}

using Shape = std::function<Rgba(double x, double y)>;

// Straight-alpha BGRA pixels, top-down.
std::vector<std::uint32_t> render(const Shape& shape, double units, int size) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
    constexpr int kSub = 4;
    // Example: 14 units drawn at 28 pixels gives step 0.5, so pixel 0 samples x at 0.0625, 0.1875,
    // 0.3125 and 0.4375 units.
    const double step = units / size;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    const Rgba c =
                        shape((px + (sx + 0.5) / kSub) * step, (py + (sy + 0.5) / kSub) * step);
                    // Colours are summed weighted by their alpha, so transparent samples at an
                    // edge do not pull the averaged colour toward black.
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            std::uint32_t value = 0;
            if (a > 0) {
                const auto byte = [](double v) {
                    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
                };
                // Alpha is the mean over all 16 samples, while the colour is the alpha-weighted
                // mean; a pixel with no covered sample stays 0, fully transparent.
                value = byte(a / (kSub * kSub)) << 24 | byte(r / a) << 16 | byte(g / a) << 8 |
                        byte(b / a);
            }
            pixels[static_cast<std::size_t>(py) * size + px] = value;
        }
    return pixels;
}

Bitmap dib(const std::vector<std::uint32_t>& pixels, int size, bool premultiply) {
    std::uint32_t* out = nullptr;
    Bitmap bitmap = topDownBitmap(nullptr, size, size, &out);
    if (!bitmap)
        return bitmap;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        std::uint32_t p = pixels[i];
        if (premultiply) {
            // Example: alpha 128 and a red of 255 give 255 * 128 / 255 = 128 with integer
            // division; alpha 0 clears every channel.
            const std::uint32_t a = p >> 24;
            const auto ch = [&](int shift) { return ((p >> shift & 0xFF) * a / 255) << shift; };
            p = a << 24 | ch(16) | ch(8) | ch(0);
        }
        out[i] = p;
    }
    return bitmap;
}

double dist(double x, double y, double cx, double cy) {
    return std::hypot(x - cx, y - cy);
}

bool inEllipse(double x, double y, double cx, double cy, double rx, double ry) {
    // Both radii must be nonzero; every caller passes positive ones.
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// A shaded ball of the 14-unit grid: light spot up left, dark rim.
Rgba ball(double x, double y, const Rgba& light, const Rgba& base, const Rgba& dark) {
    // Transparent beyond radius 6.5 from the grid centre, a flat dark ring between 6.0 and 6.5,
    // and shading inside that.
    const double d = dist(x, y, 7.0, 7.0);
    if (d > 6.5)
        return {};
    if (d > 6.0)
        return dark;
    // Shading follows the distance from the light spot at (5, 4.5): at the centre (7, 7) it is
    // about 3.2, so t is about 0.46 and the colour lies about 83 percent of the way from light to
    // base.
    const double t = dist(x, y, 5.0, 4.5) / 7.0;
    return t < 0.55 ? lerp(light, base, t / 0.55) : lerp(base, dark, (t - 0.55) / 0.45);
}

Rgba globe(double x, double y) {
    Rgba c = ball(x, y, rgb(190, 225, 255), rgb(40, 120, 220), rgb(10, 50, 130));
    if (c.a == 0)
        return c;
    // Two green ellipses are painted over the blue ball wherever the ball itself is opaque.
    if (inEllipse(x, y, 5.0, 5.0, 2.0, 1.5) || inEllipse(x, y, 9.25, 9.0, 1.75, 2.0))
        c = rgb(70, 170, 60);
    // A horizontal line at y = 7 and a ring whose y distances are scaled by 0.48, i.e. an ellipse
    // with half-axes 3 across and 6.25 down; both are laid on with a 0.65 pale colour.
    if (std::abs(y - 7.0) < 0.3 ||
        std::abs(dist(x * 1.0, (y - 7.0) * 0.48 + 7.0, 7.0, 7.0) - 3.0) < 0.3)
        c = over(rgb(220, 240, 255, 0.65), c);
    return c;
}

Rgba note(double x, double y) {
    // A square from 1.5 to 12.5 with its lower right corner cut off along x + y = 21.5.
    if (x < 1.5 || x > 12.5 || y < 1.5 || y > 12.5 || x + y > 21.5)
        return {};
    // The outline is about 0.7 units wide along every side, including the cut corner.
    const bool edge = x < 2.2 || y < 2.2 || x > 11.8 || y > 11.8 || x + y > 20.8;
    // The lower right quarter from (9, 9) is drawn in a darker yellow with the same edge colour,
    // set apart from the ruled area.
    if (x >= 9.0 && y >= 9.0)
        return edge ? rgb(170, 140, 20) : rgb(230, 195, 50);
    if (edge)
        return rgb(170, 140, 20);
    for (double line : {4.5, 6.5, 8.5})
        if (std::abs(y - line) < 0.4 && x >= 3.5 && x <= 10.0)
            return rgb(150, 120, 20);
    return rgb(255, 230, 90);
}

Rgba notepad(double x, double y) {
    if (x < 2.5 || x > 11.5 || y < 1.0 || y > 13.5)
        return {};
    // A blue band across the top, a grey border on the sides and bottom, then four ruled lines on
    // white.
    if (y < 3.5)
        return rgb(40, 90, 190);
    if (x < 3.2 || x > 10.8 || y > 12.8)
        return rgb(110, 110, 120);
    for (double line : {6.0, 8.0, 10.0, 12.0})
        if (std::abs(y - line) < 0.35 && x >= 4.0 && x <= 10.0)
            return rgb(120, 160, 220);
    return rgb(255, 255, 255);
}

bool inPolygon(double x, double y, const std::vector<std::pair<double, double>>& points) {
    bool inside = false;
    // j trails i, starting at the last point, so every edge including the closing one is tested;
    // the division is reached only when the edge crosses height y, so yi and yj then differ.
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const auto [xi, yi] = points[i];
        const auto [xj, yj] = points[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

double distanceToEdges(double x, double y, const std::vector<std::pair<double, double>>& points) {
    double best = 1e9;
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const auto [ax, ay] = points[j];
        const auto [bx, by] = points[i];
        const double dx = bx - ax, dy = by - ay;
        // Projects the point onto each edge and clamps to the segment; each edge of the arrow has
        // nonzero length, which this division relies on.
        const double t =
            std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, dist(x, y, ax + t * dx, ay + t * dy));
    }
    return best;
}

// The tray picture in a 48-unit grid.
Rgba trayPicture(double x, double y) {
    Rgba c;
    // The database cylinder: body, two bands, top disc.
    constexpr double left = 5.0, width = 30.0, top = 4.0, bottom = 40.0, cap = 10.0;
    // With these numbers the cylinder is centred at x = 20 with half-axes 15 and 5; its straight
    // body runs from y = 9 to y = 35 and the bottom ellipse is centred at y = 35.
    const double cx = left + width / 2, rx = width / 2, ry = cap / 2;
    const bool inBody = (x >= left && x <= left + width && y >= top + ry && y <= bottom - ry) ||
                        inEllipse(x, y, cx, bottom - ry, rx, ry);
    if (inBody) {
        // The body is shaded across its width, brightest at 45 percent of the way from the left
        // edge.
        const double t = (x - left) / width;
        c = t < 0.45 ? lerp(rgb(112, 118, 126), rgb(214, 218, 223), t / 0.45)
                     : lerp(rgb(214, 218, 223), rgb(98, 104, 112), (t - 0.45) / 0.55);
        // On the outline of an ellipse's lower half.
        const auto onArc = [&](double centreY) {
            const double e = std::hypot((x - cx) / rx, (y - centreY) / ry);
            return y >= centreY && std::abs(e - 1.0) < 0.8 / ry;
        };
        // Dark rims run along both sides and along the lower halves of ellipses centred at y = 35,
        // 20 and 31, each line about 0.16 in normalised distance, i.e. 0.8 units at the ellipse's
        // top and bottom.
        const bool rim = x < left + 0.8 || x > left + width - 0.8 || onArc(bottom - ry) ||
                         onArc(top + 11.0 + ry) || onArc(top + 22.0 + ry);
        if (rim)
            c = rgb(70, 74, 80);
    }
    // The top disc is drawn after the body: a dark 0.8-unit outline around a light face.
    if (inEllipse(x, y, cx, top + ry, rx, ry))
        c = inEllipse(x, y, cx, top + ry, rx - 0.8, ry - 0.8) ? rgb(226, 229, 233)
                                                              : rgb(70, 74, 80);

    // The green badge with its white edge.
    const double bx = 34.5, by = 34.5, radius = 12.5;
    const double d = dist(x, y, bx, by);
    // The badge covers radius 13.3 around (34.5, 34.5): a white ring between 11.7 and 13.3, and
    // inside it a green shading measured from a spot up and to the left of the centre.
    if (d <= radius + 0.8) {
        if (d > radius - 0.8) {
            c = rgb(255, 255, 255);
        } else {
            const double t = dist(x, y, bx - 4.0, by - 5.0) / radius;
            c = t < 0.6 ? lerp(rgb(130, 230, 110), rgb(40, 170, 45), t / 0.6)
                        : lerp(rgb(40, 170, 45), rgb(15, 110, 25), (t - 0.6) / 0.4);
        }
    }
    // The arrow pointing down, edged in white.
    static const std::vector<std::pair<double, double>> arrow{
        {31.5, 25.5}, {37.5, 25.5}, {37.5, 33.0}, {42.0, 33.0},
        {34.5, 42.5}, {27.0, 33.0}, {31.5, 33.0}};
    const double edge = distanceToEdges(x, y, arrow);
    // The white outline lies within 0.75 units on both sides of every edge, so it overlaps the
    // badge outside the arrow too; only points farther in take the green shading that darkens
    // downward.
    if (edge < 0.75)
        c = rgb(255, 255, 255);
    else if (inPolygon(x, y, arrow))
        c = lerp(rgb(20, 120, 30), rgb(5, 80, 15), (y - 25.0) / 18.0);
    return c;
}

} // namespace

ImageList makeImages(int size) {
    // Room for five images from the start and no growth, matching the five shapes below.
    ImageList list(ImageList_Create(size, size, ILC_COLOR32, 5, 0));
    // The order is the image index: the red ball first and the green ball second, as kRedBall and
    // kGreenBall expect.
    const Shape shapes[] = {
        [](double x, double y) {
            return ball(x, y, rgb(255, 190, 180), rgb(220, 20, 10), rgb(110, 0, 0));
        },
        [](double x, double y) {
            return ball(x, y, rgb(200, 255, 190), rgb(30, 170, 30), rgb(5, 80, 10));
        },
        globe,
        note,
        notepad,
    };
    for (const Shape& shape : shapes) {
        // Each shape is drawn in the 14-unit grid scaled to size pixels and premultiplied before
        // it is added without a mask.
        const Bitmap picture = dib(render(shape, kImageSize, size), size, true);
        ImageList_Add(list.get(), picture.get(), nullptr);
    }
    return list;
}

Icon makeTrayIcon(int size) {
    // Drawn in the 48-unit grid and left in straight alpha, unlike the list images.
    const Bitmap colour = dib(render(trayPicture, 48, size), size, false);
    // The mask is unused for a 32-bit picture with alpha, but must be there.
    const Bitmap mask(CreateBitmap(size, size, 1, 1, nullptr));
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour.get();
    info.hbmMask = mask.get();
    // CreateIconIndirect makes its own copies of both bitmaps, so colour and mask may be released
    // when this function returns.
    return Icon(CreateIconIndirect(&info));
}

} // namespace pb::winshell
