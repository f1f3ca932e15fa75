/*
 * Builds ICC profiles in memory as byte arrays, well formed or declaring far more than they hold.
 * Big-endian writers append to an array, the type builders use them to return the data of one tag
 * or element, and icc_profile wraps such tags in a header and tag table. The CMYK and RGB
 * functions combine these layers. Offsets inside a tag or element count from its own start, those
 * in the tag table from the start of the profile. No state is kept between calls.
 */
#include "icc_inputs.h"

#include <cstring>

namespace Hostile {

namespace {

constexpr int header_bytes = 128;

void put16(QByteArray &out, quint32 value)
{
    out += char((value >> 8) & 0xFF);
    out += char(value & 0xFF);
}

// Big-endian on any host, since put16 shifts the value instead of copying its memory.
void put32(QByteArray &out, quint32 value)
{
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

void put_float(QByteArray &out, float value)
{
    // The float's bit pattern is copied as it is, then written big-endian by put32.
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    put32(out, bits);
}

// Counts from the start of this array, so the array itself has to land on a multiple of four in
// the profile.
void pad_to_four(QByteArray &out)
{
    while (out.size() % 4 != 0)
        out += '\0';
}

// A type's signature and its four reserved bytes.
QByteArray type_start(const char *signature)
{
    return QByteArray(signature, 4) + QByteArray(4, '\0');
}

// Callers narrow the result to int and multiply it by the outputs, so grid and inputs must keep
// that product within an int.
quint64 power(int base, int exponent)
{
    quint64 result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= quint64(base);
    return result;
}

// The 3 x 3 identity in s15Fixed16, as lut8 and lut16 start.
void put_identity_matrix(QByteArray &out)
{
    // Indexes 0, 4 and 8 are the diagonal; 0x10000 is 1.0 with 16 fraction bits.
    for (int i = 0; i < 9; ++i)
        put32(out, i % 4 == 0 ? 0x10000 : 0);
}

// The start of a lut8 or lut16: channels, grid points, the identity matrix.
QByteArray lut_start(const char *signature, int inputs, int outputs, int grid)
{
    QByteArray tag = type_start(signature);
    tag += char(inputs);
    tag += char(outputs);
    // One byte holds the grid, so 255 points is the most it can declare. It stands at byte 10,
    // after the 8 bytes of type_start and the two channel counts.
    tag += char(grid);
    tag += '\0';
    put_identity_matrix(tag);
    return tag;
}

QByteArray lut8(int inputs, int outputs, int grid)
{
    QByteArray tag = lut_start("mft1", inputs, outputs, grid);
    QByteArray ramp;
    for (int i = 0; i < 256; ++i)
        ramp += char(i);
    for (int i = 0; i < inputs; ++i)
        tag += ramp;
    // One byte for each output at each grid node: 4 inputs, 3 outputs and a grid of 3 give 81 * 3
    // = 243 bytes.
    tag += QByteArray(int(power(grid, inputs)) * outputs, char(0x40));
    for (int i = 0; i < outputs; ++i)
        tag += ramp;
    return tag;
}

}  // namespace

QByteArray lut16_tag(int inputs, int outputs, int grid, int entries)
{
    QByteArray tag = lut_start("mft2", inputs, outputs, grid);
    put16(tag, quint32(entries));
    put16(tag, quint32(entries));
    QByteArray ramp;
    // Needs at least 2 entries because of the division: 2 give 0 and 65535, 3 give 0, 32767 and
    // 65535.
    for (int i = 0; i < entries; ++i)
        put16(ramp, quint32(65535 * i / (entries - 1)));
    for (int i = 0; i < inputs; ++i)
        tag += ramp;
    for (quint64 i = 0; i < power(grid, inputs) * quint64(outputs); ++i)
        put16(tag, 0x4000);
    for (int i = 0; i < outputs; ++i)
        tag += ramp;
    return tag;
}

namespace {

QByteArray identity_curves(int count)
{
    QByteArray curves;
    for (int i = 0; i < count; ++i) {
        curves += type_start("curv");
        // A curv of zero entries means identity. Each curve is then 12 bytes, so a run of them
        // needs no padding.
        put32(curves, 0);
    }
    return curves;
}

// A curves, CLUT of 1- or 2-byte values, B curves.
QByteArray lut_a_to_b(int inputs, int outputs, int grid, int precision)
{
    // Sixteen grid bytes whatever the inputs; those past the last input stay 0, so there can be at
    // most 16 inputs.
    QByteArray clut(16, '\0');
    for (int i = 0; i < inputs; ++i)
        clut[i] = char(grid);
    clut += char(precision);
    clut += QByteArray(3, '\0');
    const QByteArray value = precision == 1 ? QByteArray(1, char(0x40)) : QByteArray("\x40\x00", 2);
    clut += value.repeated(int(power(grid, inputs)) * outputs);
    // The A curves follow directly and must start on a multiple of four: a 3-point grid of single
    // bytes makes 20 + 243 = 263 bytes, padded to 264.
    pad_to_four(clut);
    const QByteArray b_curves = identity_curves(outputs);
    const QByteArray a_curves = identity_curves(inputs);
    // The B curves start after 8 bytes of type, 4 of channel counts and padding, and five 4-byte
    // offsets. An offset of 0 marks a part as absent.
    constexpr quint32 start = 32;
    QByteArray tag = type_start("mAB ");
    tag += char(inputs);
    tag += char(outputs);
    tag += QByteArray(2, '\0');
    put32(tag, start);  // B curves
    put32(tag, 0);  // matrix
    put32(tag, 0);  // M curves
    put32(tag, start + quint32(b_curves.size()));
    put32(tag, start + quint32(b_curves.size() + clut.size()));
    return tag + b_curves + clut + a_curves;
}

QByteArray mpe_start(const char *signature, int inputs, int outputs)
{
    QByteArray element = type_start(signature);
    put16(element, quint32(inputs));
    put16(element, quint32(outputs));
    return element;
}

}  // namespace

QByteArray icc_profile(const QVector<IccTag> &tags, int version, const char *colour_space)
{
    QByteArray icc(4, '\0');  // the size, set below
    icc += "zlkr";
    put32(icc, version == 2 ? 0x02100000 : 0x04200000);
    icc += QByteArray("prtr", 4) + QByteArray(colour_space, 4) + QByteArray("XYZ ", 4);
    icc += QByteArray(12, '\0');  // date
    icc += "acsp";
    // Filling up to a fixed position, not by a fixed count, keeps the white point at byte 68
    // whatever the fields before it add up to.
    icc += QByteArray(68 - icc.size(), '\0');  // platform to rendering intent
    for (const quint32 d50 : {0xF6D6u, 0x10000u, 0xD32Du})
        put32(icc, d50);
    icc += QByteArray(header_bytes - icc.size(), '\0');
    put32(icc, quint32(tags.size()));
    QByteArray data;
    // Matches first_tag_at in the header: 144 for one tag. It is a multiple of four for any number
    // of tags, so padding data alone aligns the tags.
    const int data_start = header_bytes + 4 + 12 * tags.size();
    for (const IccTag &tag : tags) {
        icc += tag.signature.left(4);
        put32(icc, quint32(data_start + data.size()));
        // The size is taken before padding: a 14-byte curve is recorded as 14, while the next tag
        // starts 16 bytes further on.
        put32(icc, quint32(tag.data.size()));
        data += tag.data;
        pad_to_four(data);
    }
    icc += data;
    // The total is known only now, so it replaces the four zero bytes put first.
    return with_icc_word(icc, 0, quint32(icc.size()));
}

// Works on a copy. At least four bytes must remain from `at`, or the replacement would lengthen
// the profile.
QByteArray with_icc_word(const QByteArray &icc, int at, quint32 value)
{
    QByteArray word;
    put32(word, value);
    QByteArray changed = icc;
    changed.replace(at, 4, word);
    return changed;
}

QByteArray with_icc_byte(const QByteArray &icc, int at, uchar value)
{
    QByteArray changed = icc;
    changed[at] = char(value);
    return changed;
}

QByteArray mpe_matrix(int inputs, int outputs)
{
    QByteArray element = mpe_start("matf", inputs, outputs);
    // Row by row, one row for each output, then one offset for each output. From 4 channels to 3,
    // the fourth input has a zero coefficient in each row and drops out.
    for (int row = 0; row < outputs; ++row)
        for (int column = 0; column < inputs; ++column)
            put_float(element, row == column ? 1.0f : 0.0f);
    for (int row = 0; row < outputs; ++row)
        put_float(element, 0.0f);
    return element;
}

QByteArray mpe_float_clut(int inputs, int outputs, int grid, bool with_values)
{
    QByteArray element = mpe_start("clut", inputs, outputs);
    QByteArray points(16, '\0');
    for (int i = 0; i < inputs; ++i)
        points[i] = char(grid);
    element += points;
    // Without values the element ends after its 28 bytes of header and grid, yet declares the full
    // table.
    if (with_values) {
        QByteArray value;
        put_float(value, 0.25f);
        element += value.repeated(int(power(grid, inputs)) * outputs);
    }
    return element;
}

QByteArray mpe_curve_set(int channels, int segments, bool sampled)
{
    QByteArray curve = type_start("curf");
    put16(curve, quint32(sampled ? 1 : segments));
    put16(curve, 0);
    // Segments meet at break points, one fewer than the segments: 4 give 0.25, 0.5 and 0.75. A
    // sampled curve is a single segment and has none.
    for (int i = 1; i < segments && !sampled; ++i)
        put_float(curve, float(i) / float(segments));  // break points
    for (int i = 0; i < (sampled ? 1 : segments); ++i) {
        if (sampled) {
            curve += type_start("samf");
            put32(curve, quint32(segments));
            for (int point = 0; point < segments; ++point)
                put_float(curve, float(point) / float(segments));
            continue;
        }
        curve += type_start("parf");
        put16(curve, 0);  // Y = (a * X + b) ^ gamma + c
        put16(curve, 0);
        // Gamma, a, b and c in this order: 1, 1, 0, 0 makes each formula Y = X.
        for (const float parameter : {1.0f, 1.0f, 0.0f, 0.0f})
            put_float(curve, parameter);
    }
    QByteArray element = mpe_start("cvst", channels, channels);
    // Past the 8-byte position entry of each channel: 12 + 32 = 44 for four channels. All entries
    // name the same curve, so another channel costs just 8 bytes.
    const quint32 curve_at = quint32(element.size() + 8 * channels);
    for (int i = 0; i < channels; ++i) {
        put32(element, curve_at);
        put32(element, quint32(curve.size()));
    }
    return element + curve;
}

QByteArray mpe_tag(int inputs, int outputs, const QVector<QByteArray> &elements, const QVector<int> &order)
{
    QByteArray tag = mpe_start("mpet", inputs, outputs);
    // Counts the listed positions, not the distinct elements, so a repeated element counts each
    // time.
    put32(tag, quint32(order.size()));
    QVector<quint32> offsets;
    // Elements are stored once, after the table, with no padding, so their sizes must be multiples
    // of four. With order 0, 1, 1 the first starts at 16 + 24 = 40, and a 72-byte one puts the
    // second at 112, listed twice.
    quint32 offset = quint32(tag.size() + 8 * order.size());
    for (const QByteArray &element : elements) {
        offsets << offset;
        offset += quint32(element.size());
    }
    for (const int index : order) {
        put32(tag, offsets[index]);
        put32(tag, quint32(elements[index].size()));
    }
    for (const QByteArray &element : elements)
        tag += element;
    return tag;
}

// The tag declares 4 inputs and 3 outputs whatever the elements are, so the first should take 4
// channels and the last give 3.
QByteArray cmyk_profile_with_elements(const QVector<QByteArray> &elements, int version)
{
    QVector<int> order;
    for (int i = 0; i < elements.size(); ++i)
        order << i;
    return icc_profile({{"D2B0", mpe_tag(4, 3, elements, order)}}, version);
}

QByteArray cmyk_profile_with_table(IccTable table, int grid, int version)
{
    switch (table) {
    case IccTable::Lut8:
        return icc_profile({{"A2B0", lut8(4, 3, grid)}}, version);
    case IccTable::Lut16:
        return icc_profile({{"A2B0", lut16_tag(4, 3, grid)}}, version);
    case IccTable::LutAtoB8:
        return icc_profile({{"A2B0", lut_a_to_b(4, 3, grid, 1)}}, version);
    case IccTable::LutAtoB16:
        return icc_profile({{"A2B0", lut_a_to_b(4, 3, grid, 2)}}, version);
    case IccTable::FloatClut:
        // The float CLUT goes into a D2B0 tag instead of A2B0, so it leaves the switch for the
        // return below.
        break;
    }
    return cmyk_profile_with_elements({mpe_float_clut(4, 3, grid)}, version);
}

QByteArray cmyk_profile_with_matrix_chain(int stages)
{
    // Needs at least one stage, as order[0] is set. Three stages give 0, 1, 1, and each further
    // one adds 8 bytes to the profile.
    QVector<int> order(stages, 1);
    order[0] = 0;
    return icc_profile({{"D2B0", mpe_tag(4, 3, {mpe_matrix(4, 3), mpe_matrix(3, 3)}, order)}});
}

QByteArray cmyk_profile_declaring_float_clut()
{
    return cmyk_profile_with_elements({mpe_float_clut(4, 3, 48, false)});
}

QByteArray cmyk_profile_claiming_a_huge_table()
{
    QByteArray tag = lut16_tag(4, 3, 2);
    // Overwrites the grid byte that lut_start wrote: the table holds 2^4 * 3 * 2 = 96 bytes but
    // now claims 80^4 * 3 * 2 = 245,760,000.
    tag[10] = char(80);
    return icc_profile({{"A2B0", tag}}, 2);
}

QByteArray rgb_display_profile(int bytes)
{
    const auto xyz = [](quint32 x, quint32 y, quint32 z) {
        QByteArray tag = type_start("XYZ ");
        for (const quint32 value : {x, y, z})
            put32(tag, value);
        return tag;
    };
    QByteArray gamma = type_start("curv");
    put32(gamma, 1);
    put16(gamma, 0x0233);  // 2.2
    const QVector<IccTag> tags = {{"wtpt", xyz(0xF6D6, 0x10000, 0xD32D)},
                                  {"rXYZ", xyz(0x6FA2, 0x38F5, 0x0390)},
                                  {"gXYZ", xyz(0x6299, 0xB785, 0x18DA)},
                                  {"bXYZ", xyz(0x24A0, 0x0F84, 0xB6CF)},
                                  {"rTRC", gamma},
                                  {"gTRC", gamma},
                                  {"bTRC", gamma}};
    // Measured without the padding tag, which then adds 12 bytes of table entry and 8 of type
    // start. The unpadded profile is 344 bytes, so asking for 1000 adds 636 zeros; asking for less
    // than 364 still gives 364.
    const int size = icc_profile(tags, 2, "RGB ").size();
    QVector<IccTag> padded = tags;
    padded.append({"zpad", type_start("zpad") + QByteArray(qMax(0, bytes - size - 12 - 8), '\0')});
    // icc_profile writes an output device class at byte 12, so it is replaced afterwards.
    return with_icc_word(icc_profile(padded, 2, "RGB "), 12, 0x6D6E7472);  // a display: "mntr"
}

QByteArray iccp_data(const QByteArray &icc)
{
    // The explicit length keeps both zero bytes: one ends the name, the other is the compression
    // method.
    return QByteArray("profile\0\0", 9) + qCompress(icc, 9).mid(4);  // zlib's stream without Qt's length
}

}  // namespace Hostile
