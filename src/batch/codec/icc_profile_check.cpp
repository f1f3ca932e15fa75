#include "batch/codec/icc_profile_check.h"

#include "batch/codec/decode_memory.h"

#include <algorithm>

namespace ImgsPress {

namespace {

constexpr quint32 signature(const char (&text)[5])
{
    return quint32(uchar(text[0])) << 24 | quint32(uchar(text[1])) << 16 | quint32(uchar(text[2])) << 8
        | quint32(uchar(text[3]));
}

constexpr qint64 header_bytes = 128;
constexpr qint64 tag_entry_bytes = 12;
constexpr qint64 type_start_bytes = 8;  // a type's signature and four reserved bytes

// What Little CMS keeps beside a table's entries: a stage, a curve's
// structure; and a curve it builds from a gamma or a formula, 4096 points.
constexpr qint64 part_bytes = 256;
constexpr qint64 built_curve_bytes = part_bytes + 4096 * 2;
constexpr qint64 segment_bytes = 128;

// A stretch of the profile, reads inside it only. Reads past its end give
// zeros; every caller checks holds() first.
class Window {
public:
    Window(const uchar *data, qint64 size) : data_(data), size_(size) { }

    qint64 size() const { return size_; }

    bool holds(qint64 at, qint64 bytes) const
    {
        return at >= 0 && bytes >= 0 && at <= size_ && bytes <= size_ - at;
    }

    // The part of bytes from at, when it lies inside.
    std::optional<Window> part(qint64 at, qint64 bytes) const
    {
        if (!holds(at, bytes))
            return std::nullopt;
        return Window(data_ + at, bytes);
    }

    quint32 u8(qint64 at) const { return holds(at, 1) ? data_[at] : 0; }
    quint32 u16(qint64 at) const { return u8(at) << 8 | u8(at + 1); }
    quint32 u32(qint64 at) const { return u16(at) << 16 | u16(at + 2); }

private:
    const uchar *data_;
    qint64 size_;
};

// What one table or part of it takes in Little CMS.
struct Cost {
    qint64 bytes = 0;
    int elements = 0;

    Cost &operator+=(const Cost &other)
    {
        bytes += other.bytes;
        elements += other.elements;
        return *this;
    }
};
using Checked = std::optional<Cost>;

bool channels_within(quint32 inputs, quint32 outputs)
{
    return inputs >= 1 && outputs >= 1 && inputs <= quint32(max_stage_channels)
        && outputs <= quint32(max_stage_channels);
}

qint64 tabulated_curve_bytes(qint64 entries)
{
    return part_bytes + 2 * entries;
}

// The entries of a CLUT with these grid points for its inputs: nothing
// for a grid of fewer than two points, or one beyond any table allowed.
std::optional<qint64> clut_values(const quint32 *grid, quint32 inputs, quint32 outputs)
{
    if (inputs > quint32(max_clut_inputs))
        return std::nullopt;
    qint64 values = outputs;
    for (quint32 i = 0; i < inputs; ++i) {
        if (grid[i] < 2)
            return std::nullopt;
        values *= grid[i];
        if (values > max_profile_table_bytes)
            return std::nullopt;
    }
    return values;
}

std::optional<qint64> clut_values(quint32 grid, quint32 inputs, quint32 outputs)
{
    quint32 points[max_clut_inputs];
    std::fill(std::begin(points), std::end(points), grid);
    return clut_values(points, inputs, outputs);
}

// The grid points of a lutAtoB or multiProcessElements CLUT, 16 bytes.
std::optional<qint64> clut_values_at(const Window &data, qint64 at, quint32 inputs, quint32 outputs)
{
    if (!data.holds(at, 16))
        return std::nullopt;
    quint32 points[16];
    for (int i = 0; i < 16; ++i)
        points[i] = data.u8(at + i);
    return clut_values(points, inputs, outputs);
}

// lut8 and lut16: a matrix, input curves, a CLUT of one grid for every
// input, output curves.
Checked lut_cost(const Window &tag, bool sixteen_bits)
{
    constexpr qint64 head = type_start_bytes + 4 + 9 * 4;
    if (!tag.holds(0, head + 4))
        return std::nullopt;
    const quint32 inputs = tag.u8(8), outputs = tag.u8(9), grid = tag.u8(10);
    if (!channels_within(inputs, outputs) || inputs > quint32(max_clut_inputs) || grid == 1)
        return std::nullopt;
    const std::optional<qint64> values =
        grid == 0 ? std::optional<qint64>(0) : clut_values(grid, inputs, outputs);
    const qint64 in_entries = sixteen_bits ? tag.u16(head) : 256;
    const qint64 out_entries = sixteen_bits ? tag.u16(head + 2) : 256;
    if (!values || in_entries < 2 || out_entries < 2 || in_entries > max_lut16_entries
        || out_entries > max_lut16_entries)
        return std::nullopt;
    const qint64 entry_bytes = sixteen_bits ? 2 : 1;
    const qint64 data = (in_entries * inputs + *values + out_entries * outputs) * entry_bytes;
    if (!tag.holds(head + (sixteen_bits ? 4 : 0), data))
        return std::nullopt;
    return Cost {*values * 2 + part_bytes + inputs * tabulated_curve_bytes(in_entries)
                     + outputs * tabulated_curve_bytes(out_entries),
                 4};
}

// How many parameters a curve's formula of that function type takes, by
// the counts of its kind; nothing for a type there is none of.
template <size_t types>
std::optional<qint64> formula_parameters(const int (&counts)[types], quint32 function)
{
    if (function >= types)
        return std::nullopt;
    return counts[function];
}

// A curve or a segment whose type, at `at`, says how many bytes it takes
// from there and what Little CMS keeps of it.
struct Sized {
    qint64 bytes = 0;
    qint64 held = 0;
};

// The part at `at` as size_of has it by its type, inside the window;
// moves at past it, to the next multiple of alignment.
template <typename SizeOf>
Checked sized_part_cost(const Window &window, qint64 &at, qint64 alignment, SizeOf &&size_of)
{
    if (!window.holds(at, type_start_bytes + 4))
        return std::nullopt;
    const std::optional<Sized> sized = size_of(window.u32(at));
    if (!sized || !window.holds(at, sized->bytes))
        return std::nullopt;
    at += (sized->bytes + alignment - 1) / alignment * alignment;
    return Cost {sized->held, 0};
}

// One curve of a lutAtoB's set, 'curv' or 'para'; moves at past it.
Checked embedded_curve_cost(const Window &tag, qint64 &at)
{
    const qint64 count_at = at + type_start_bytes;
    return sized_part_cost(tag, at, 4, [&](quint32 type) -> std::optional<Sized> {
        if (type == signature("curv")) {
            // None: the identity, kept as two points; one: a gamma.
            const qint64 entries = tag.u32(count_at);
            return Sized {type_start_bytes + 4 + 2 * entries,
                          entries == 1 ? built_curve_bytes
                                       : tabulated_curve_bytes(std::max<qint64>(entries, 2))};
        }
        const std::optional<qint64> parameters = formula_parameters({1, 3, 4, 5, 7}, tag.u16(count_at));
        if (type != signature("para") || !parameters)
            return std::nullopt;
        return Sized {type_start_bytes + 4 + 4 * *parameters, built_curve_bytes};
    });
}

Checked curve_set_cost(const Window &tag, qint64 at, quint32 count)
{
    Cost cost {0, 1};
    for (quint32 i = 0; i < count; ++i) {
        const Checked curve = embedded_curve_cost(tag, at);
        if (!curve)
            return std::nullopt;
        cost += *curve;
    }
    return cost;
}

Checked lut_a_b_clut_cost(const Window &tag, qint64 at, quint32 inputs, quint32 outputs)
{
    const std::optional<qint64> values = clut_values_at(tag, at, inputs, outputs);
    if (!values)
        return std::nullopt;
    const quint32 precision = tag.u8(at + 16);
    if ((precision != 1 && precision != 2) || !tag.holds(at + 20, *values * precision))
        return std::nullopt;
    return Cost {*values * 2 + part_bytes, 1};
}

// lutAtoB and lutBtoA: up to three curve sets, a matrix and a CLUT, each
// at its own offset. In lutAtoB the A curves and the CLUT take the inputs;
// in lutBtoA the B and M curves, the matrix and the CLUT do.
Checked lut_a_b_cost(const Window &tag, bool a_to_b)
{
    constexpr qint64 head = type_start_bytes + 4 + 5 * 4;
    if (!tag.holds(0, head))
        return std::nullopt;
    const quint32 inputs = tag.u8(8), outputs = tag.u8(9);
    if (!channels_within(inputs, outputs))
        return std::nullopt;
    const quint32 b_offset = tag.u32(12), matrix_offset = tag.u32(16), m_offset = tag.u32(20);
    const quint32 clut_offset = tag.u32(24), a_offset = tag.u32(28);
    const quint32 a_curves = a_to_b ? inputs : outputs;
    const quint32 b_and_m_curves = a_to_b ? outputs : inputs;
    Cost cost;
    for (const auto &[offset, count] : {std::pair(b_offset, b_and_m_curves),
                                        std::pair(m_offset, b_and_m_curves), std::pair(a_offset, a_curves)}) {
        const Checked curves = offset == 0 ? Cost {} : curve_set_cost(tag, offset, count);
        if (!curves)
            return std::nullopt;
        cost += *curves;
    }
    if (matrix_offset != 0) {
        if (!tag.holds(matrix_offset, 12 * 4))
            return std::nullopt;
        cost += Cost {12 * 8 + part_bytes, 1};
    }
    if (clut_offset != 0) {
        const Checked clut = lut_a_b_clut_cost(tag, clut_offset, inputs, outputs);
        if (!clut)
            return std::nullopt;
        cost += *clut;
    }
    return cost;
}

// One segment of a segmented curve, 'parf' or 'samf'; moves at past it.
Checked curve_segment_cost(const Window &curve, qint64 &at)
{
    const qint64 count_at = at + type_start_bytes;
    return sized_part_cost(curve, at, 1, [&](quint32 type) -> std::optional<Sized> {
        if (type == signature("samf")) {
            const qint64 points = curve.u32(count_at);
            return Sized {type_start_bytes + 4 + 4 * points,
                          segment_bytes + 8 * points};  // read, then copied
        }
        const std::optional<qint64> parameters = formula_parameters({4, 5, 5}, curve.u16(count_at));
        if (type != signature("parf") || !parameters)
            return std::nullopt;
        return Sized {type_start_bytes + 4 + 4 * *parameters, segment_bytes};
    });
}

Checked segmented_curve_cost(const Window &curve)
{
    if (!curve.holds(0, type_start_bytes + 4) || curve.u32(0) != signature("curf"))
        return std::nullopt;
    const quint32 segments = curve.u16(8);
    if (segments < 1 || segments > quint32(max_curve_segments))
        return std::nullopt;
    qint64 at = type_start_bytes + 4 + 4 * qint64(segments - 1);  // past the break points
    Cost cost {built_curve_bytes, 0};
    for (quint32 i = 0; i < segments; ++i) {
        const Checked segment = curve_segment_cost(curve, at);
        if (!segment)
            return std::nullopt;
        cost += *segment;
    }
    return cost;
}

// A position table of count (offset, size) pairs at `at`, each inside the window.
template <typename PartCost>
Checked positioned_parts_cost(const Window &window, qint64 at, quint32 count, PartCost &&part_cost)
{
    if (!window.holds(at, 8 * qint64(count)))
        return std::nullopt;
    Cost cost;
    for (quint32 i = 0; i < count; ++i) {
        const std::optional<Window> part = window.part(window.u32(at + 8 * i), window.u32(at + 8 * i + 4));
        const Checked part_checked = part ? part_cost(*part) : std::nullopt;
        if (!part_checked)
            return std::nullopt;
        cost += *part_checked;
    }
    return cost;
}

Checked processing_element_cost(const Window &element)
{
    constexpr qint64 head = type_start_bytes + 4;
    if (!element.holds(0, head))
        return std::nullopt;
    const quint32 type = element.u32(0);
    const quint32 inputs = element.u16(8), outputs = element.u16(10);
    if (!channels_within(inputs, outputs))
        return std::nullopt;
    if (type == signature("bACS") || type == signature("eACS"))
        return Cost {0, 1};
    if (type == signature("cvst")) {
        if (inputs != outputs)
            return std::nullopt;
        const Checked curves = positioned_parts_cost(element, head, inputs, segmented_curve_cost);
        return curves ? Checked(Cost {curves->bytes + part_bytes, 1}) : std::nullopt;
    }
    if (type == signature("matf")) {
        const qint64 values = qint64(inputs) * outputs + outputs;
        if (!element.holds(head, 4 * values))
            return std::nullopt;
        return Cost {8 * values + part_bytes, 1};
    }
    if (type == signature("clut")) {
        const std::optional<qint64> values = clut_values_at(element, head, inputs, outputs);
        if (!values || !element.holds(head + 16, 4 * *values))
            return std::nullopt;
        return Cost {4 * *values + part_bytes, 1};
    }
    return std::nullopt;
}

Checked multi_process_cost(const Window &tag)
{
    constexpr qint64 head = type_start_bytes + 8;
    if (!tag.holds(0, head))
        return std::nullopt;
    const quint32 inputs = tag.u16(8), outputs = tag.u16(10), elements = tag.u32(12);
    if (!channels_within(inputs, outputs) || elements < 1 || elements > quint32(max_transform_elements))
        return std::nullopt;
    return positioned_parts_cost(tag, head, elements, processing_element_cost);
}

enum class TransformTag { None, Lut, MultiProcess };

TransformTag transform_kind(quint32 tag)
{
    constexpr quint32 base_mask = 0xFFFFFF00u;
    const quint32 base = tag & base_mask;
    const quint32 intent = (tag & 0xFFu) - quint32('0');
    if ((base == (signature("A2B0") & base_mask) || base == (signature("B2A0") & base_mask)) && intent <= 2)
        return TransformTag::Lut;
    if ((base == (signature("D2B0") & base_mask) || base == (signature("B2D0") & base_mask)) && intent <= 3)
        return TransformTag::MultiProcess;
    return TransformTag::None;
}

Checked transform_cost(const Window &tag, TransformTag kind)
{
    const quint32 type = tag.u32(0);
    Checked cost;
    if (kind == TransformTag::MultiProcess && type == signature("mpet"))
        cost = multi_process_cost(tag);
    else if (kind == TransformTag::Lut && (type == signature("mft1") || type == signature("mft2")))
        cost = lut_cost(tag, type == signature("mft2"));
    else if (kind == TransformTag::Lut && (type == signature("mAB ") || type == signature("mBA ")))
        cost = lut_a_b_cost(tag, type == signature("mAB "));
    if (!cost || cost->bytes > max_profile_table_bytes)
        return std::nullopt;
    return cost;
}

}  // namespace

std::optional<IccProfileShape> checked_icc_profile(const QByteArray &icc)
{
    const Window data(reinterpret_cast<const uchar *>(icc.constData()), icc.size());
    const qint64 declared = data.u32(0);
    if (declared < header_bytes + 4 || !data.holds(0, declared) || data.u32(36) != signature("acsp"))
        return std::nullopt;
    const Window profile = *data.part(0, declared);
    const quint32 tags = profile.u32(header_bytes);
    if (tags > quint32(max_icc_tags) || !profile.holds(header_bytes + 4, tag_entry_bytes * tags))
        return std::nullopt;
    IccProfileShape shape;
    shape.tags = int(tags);
    std::optional<qint64> a_to_b, d_to_b;  // the first of each, as Little CMS finds them
    for (quint32 i = 0; i < tags; ++i) {
        const qint64 entry = header_bytes + 4 + tag_entry_bytes * i;
        const quint32 name = profile.u32(entry);
        const std::optional<Window> tag = profile.part(profile.u32(entry + 4), profile.u32(entry + 8));
        if (!tag)
            return std::nullopt;
        const TransformTag kind = transform_kind(name);
        if (kind == TransformTag::None)
            continue;
        const Checked cost = transform_cost(*tag, kind);
        if (!cost)
            return std::nullopt;
        shape.most_elements = std::max(shape.most_elements, cost->elements);
        shape.largest_table_bytes = std::max(shape.largest_table_bytes, cost->bytes);
        std::optional<qint64> &first = name == signature("D2B0") ? d_to_b : a_to_b;
        if (!first && (name == signature("D2B0") || name == signature("A2B0")))
            first = cost->bytes;
    }
    shape.conversion_table_bytes = d_to_b ? *d_to_b : a_to_b.value_or(0);
    return shape;
}

}  // namespace ImgsPress
