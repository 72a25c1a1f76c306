// Draws the launcher's three built-in images: the light and dark application icons (512 × 512)
// and the suite-folder icon (1024 × 1024). Run it from the build (target make_assets) to
// refresh the PNG files of this folder; the build embeds the files, not this program.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stb/stb_image_write.h>
#include <string>
#include <vector>

namespace {

// Components run from 0 to 1. There is no alpha here: transparency comes only from samples that no
// shape covers.
struct Colour {
    float r, g, b;
};

// Takes 0xRRGGBB and ignores bits above the lowest 24: 0x3F78C8 gives 63/255, 120/255 and 200/255.
Colour hex(std::uint32_t value) {
    return {((value >> 16) & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f,
            (value & 0xFF) / 255.0f};
}

struct Point {
    double x, y;
};

// A shape is a test "is this point inside" in image coordinates, painted in one colour.
struct Shape {
    // Runs after the function that built the shape has returned, so the lambdas stored here must
    // capture by value.
    std::function<bool(Point)> inside;
    Colour colour;
};

bool in_circle(Point p, Point centre, double radius) {
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    return dx * dx + dy * dy <= radius * radius;
}

// The cross product's sign tells which side of an edge the point is on; the point is outside once
// two edges disagree. Either winding works and the border counts as inside, but the corners must
// follow the outline in order. An empty list accepts any point.
bool in_convex(Point p, const std::vector<Point>& corners) {
    bool negative = false, positive = false;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point a = corners[i], b = corners[(i + 1) % corners.size()];
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        negative |= cross < 0;
        positive |= cross > 0;
    }
    return !(negative && positive);
}

bool in_rounded_rect(Point p, Point min, Point max, double radius) {
    // Nearest point of the rectangle shrunk by the radius: beside a straight edge it differs from
    // p on one axis, near a corner on both, which rounds the corner. The radius must not exceed
    // half of either side, or std::clamp gets reversed bounds.
    const double cx = std::clamp(p.x, min.x + radius, max.x - radius);
    const double cy = std::clamp(p.y, min.y + radius, max.y - radius);
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y &&
           in_circle(p, {cx, cy}, radius);
}

// The emblem on its 64-unit design grid: a ring, a notch cut out of it, a dot and a gear.
void add_emblem(std::vector<Shape>& shapes, Point origin, double scale, Colour ink, Colour accent,
                Colour cut_out) {
    auto at = [origin, scale](double x, double y) {
        return Point{origin.x + x * scale, origin.y + y * scale};
    };
    const Point centre = at(32, 32), gear = at(49, 49);
    const double s = scale;
    // The ring spans 17.5 to 27.5 units from the centre.
    shapes.push_back({[=](Point p) {
                          const double d = std::hypot(p.x - centre.x, p.y - centre.y);
                          return std::abs(d - 22.5 * s) <= 5 * s;
                      },
                      ink});
    // Later shapes hide earlier ones, so this must follow the ring and precede the gear. It is
    // opaque paint, not a hole: cut_out has to match the colour behind the emblem. Tooth tips
    // reach 13.5 units, which leaves a gap of 3.5.
    shapes.push_back({[=](Point p) { return in_circle(p, gear, 17 * s); }, cut_out});
    shapes.push_back({[=](Point p) { return in_circle(p, at(41, 23), 8.5 * s); }, accent});
    shapes.push_back({[=](Point p) { return in_circle(p, gear, 10 * s); }, ink});
    for (int i = 0; i < 6; ++i) {
        // Teeth are 60° apart; since y grows downwards, -π/2 points the first one straight up.
        const double a = i * M_PI / 3 - M_PI / 2;
        std::vector<Point> tooth;
        // Angle offset and radius of each corner, listed around the outline as in_convex needs.
        // The base at 9.5 lies under the gear's disc of radius 10, so no seam shows.
        for (auto [offset, radius] :
             std::array<std::pair<double, double>, 4>{{{-0.21991149, 9.5},
                                                       {-0.15707964, 13.5},
                                                       {0.15707964, 13.5},
                                                       {0.21991149, 9.5}}}) {
            tooth.push_back({gear.x + radius * s * std::cos(a + offset),
                             gear.y + radius * s * std::sin(a + offset)});
        }
        shapes.push_back({[tooth](Point p) { return in_convex(p, tooth); }, ink});
    }
    shapes.push_back({[=](Point p) { return in_circle(p, gear, 4 * s); }, cut_out});
}

// Paints the shapes in order with 4 × 4 samples per pixel; uncovered samples stay transparent.
bool render(const std::string& path, int size, const std::vector<Shape>& shapes) {
    constexpr int samples = 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    // Samples sit at the centres of a 4 × 4 subgrid: offsets 0.125, 0.375, 0.625
                    // and 0.875.
                    const Point p{x + (sx + 0.5) / samples, y + (sy + 0.5) / samples};
                    const Shape* top = nullptr;
                    // No early exit: the last shape containing the sample is the visible one.
                    for (const Shape& shape : shapes) {
                        if (shape.inside(p)) {
                            top = &shape;
                        }
                    }
                    if (top) {
                        r += top->colour.r;
                        g += top->colour.g;
                        b += top->colour.b;
                        a += 1;
                    }
                }
            }
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            // Straight alpha: the colour is the mean over covered samples only.
            pixel[0] = a > 0 ? static_cast<std::uint8_t>(std::lround(255 * r / a)) : 0;
            pixel[1] = a > 0 ? static_cast<std::uint8_t>(std::lround(255 * g / a)) : 0;
            pixel[2] = a > 0 ? static_cast<std::uint8_t>(std::lround(255 * b / a)) : 0;
            // Here a counts covered samples, 0 to 16: 4 covered give 63.75, stored as 64.
            pixel[3] = static_cast<std::uint8_t>(std::lround(255 * a / (samples * samples)));
        }
    }
    return stbi_write_png(path.c_str(), size, size, 4, pixels.data(), size * 4) != 0;
}

// At 512 the plate keeps a transparent margin of 46.08 pixels. The emblem is 317.44 wide, so one
// design unit is 4.96 pixels and its origin is at 97.28. The background doubles as the cut-out
// colour.
std::vector<Shape> application_icon(int size, Colour background, Colour ink, Colour accent) {
    std::vector<Shape> shapes;
    const double margin = size * 0.09;
    shapes.push_back({[=](Point p) {
                          return in_rounded_rect(p, {margin, margin},
                                                 {size - margin, size - margin}, size * 0.18);
                      },
                      background});
    const double emblem = size * 0.62;
    add_emblem(shapes, {(size - emblem) / 2, (size - emblem) / 2}, emblem / 64, ink, accent,
               background);
    return shapes;
}

// Laid out on a 64-unit grid, 16 pixels per unit at 1024. The body starts at 16 units and covers
// the lower part of the tab, which shows only from 12 to 16. The emblem spans 20 to 50 units
// vertically, inside the body, whose colour it needs for its cut-outs.
std::vector<Shape> suite_folder_icon(int size) {
    const Colour tab = hex(0x3F78C8), body = hex(0x5B8FD9);
    const double u = size / 64.0;
    std::vector<Shape> shapes;
    shapes.push_back({[=](Point p) {
                          return in_rounded_rect(p, {6 * u, 12 * u}, {28 * u, 22 * u}, 2.5 * u);
                      },
                      tab});
    shapes.push_back({[=](Point p) {
                          return in_rounded_rect(p, {6 * u, 16 * u}, {58 * u, 54 * u}, 3.5 * u);
                      },
                      body});
    const double emblem = 30 * u;
    add_emblem(shapes, {(size - emblem) / 2, 20 * u}, emblem / 64, hex(0xF4F2EE), hex(0xF5B342),
               body);
    return shapes;
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    // The && chain stops at the first image that fails; those already written stay. The folder
    // must exist, as nothing here creates it.
    const bool ok = render(folder + "/icon_light.png", 512,
                           application_icon(512, hex(0xF4F2EE), hex(0x141416), hex(0xD9921A))) &&
                    render(folder + "/icon_dark.png", 512,
                           application_icon(512, hex(0x17171C), hex(0xF4F2EE), hex(0xF5B342))) &&
                    render(folder + "/suite_folder.png", 1024, suite_folder_icon(1024));
    if (!ok) {
        std::fprintf(stderr, "écriture impossible dans %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
