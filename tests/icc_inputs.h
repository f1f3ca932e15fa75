#pragma once

// ICC profiles made from a few bytes: tables of every kind Little CMS
// reads for a CMYK conversion, and the hostile shapes that once cost it
// minutes or gigabytes.

#include <QByteArray>
#include <QVector>

namespace Hostile {

// An ICC profile of the version (2 or 4), the output device class and the
// colour space given towards the PCS XYZ, holding the tags in this order.
struct IccTag {
    QByteArray signature;
    QByteArray data;
};
QByteArray icc_profile(const QVector<IccTag> &tags, int version = 4, const char *colour_space = "CMYK");

// The profile with one big-endian 32-bit word, or one byte, replaced.
QByteArray with_icc_word(const QByteArray &icc, int at, quint32 value);
QByteArray with_icc_byte(const QByteArray &icc, int at, uchar value);
// Where the first tag's data starts in a profile of that many tags.
constexpr int first_tag_at(int tags)
{
    return 128 + 4 + 12 * tags;
}

// A lut16 tag: identity matrix, curves of `entries` points, a CLUT of
// grid points in each input.
QByteArray lut16_tag(int inputs, int outputs, int grid, int entries = 2);

// Elements of a multiProcessElements tag: a matrix mapping the first
// inputs onto the outputs, and a float CLUT of grid points in each input,
// holding its values (mid grey) or only declaring them.
QByteArray mpe_matrix(int inputs, int outputs);
QByteArray mpe_float_clut(int inputs, int outputs, int grid, bool with_values = true);
// A curve set whose channels all point at one segmented curve of
// `segments` segments: formulas, or one sampled segment of that many points.
QByteArray mpe_curve_set(int channels, int segments, bool sampled = false);
// A multiProcessElements tag whose position table lists the elements by
// the indexes in order: one element may stand there many times.
QByteArray mpe_tag(int inputs, int outputs, const QVector<QByteArray> &elements, const QVector<int> &order);

// A CMYK profile whose D2B0 lists each of the elements once.
QByteArray cmyk_profile_with_elements(const QVector<QByteArray> &elements, int version = 4);

// The transform tables a CMYK profile converts through: lut8, lut16,
// lutAtoB with 8- or 16-bit CLUT values (A2B0), and a float CLUT in a
// multiProcessElements tag (D2B0).
enum class IccTable { Lut8, Lut16, LutAtoB8, LutAtoB16, FloatClut };
// A CMYK profile converting through a table of grid points in each of its
// four inputs towards three outputs.
QByteArray cmyk_profile_with_table(IccTable table, int grid, int version = 4);

// A CMYK profile whose D2B0 chains `stages` matrix elements: one from four
// channels to three, then one 3 x 3 element listed again and again.
QByteArray cmyk_profile_with_matrix_chain(int stages);
// A CMYK profile whose D2B0 declares a float CLUT of 48 points in each of
// its four inputs (64 MiB) and holds none of it.
QByteArray cmyk_profile_declaring_float_clut();
// A CMYK profile whose one lut16 table claims a grid of 80 points in each
// of its four inputs (a quarter of a gigabyte) and holds none of it.
QByteArray cmyk_profile_claiming_a_huge_table();

// An RGB display profile (version 2: white point, primaries, gamma 2.2
// curves) padded by a private tag to about `bytes`.
QByteArray rgb_display_profile(int bytes);
// A PNG iCCP chunk's data: the name, the compression method and the
// profile deflated.
QByteArray iccp_data(const QByteArray &icc);

}  // namespace Hostile
