/*
 * Turns a CMYK ICC profile into sRGB grid colours with Little CMS, inside a memory budget. The
 * constructor checks the profile, opens a context whose allocations are counted in a
 * LittleCmsHeap, and keeps only the finished transform. Any step that fails leaves cms_ null,
 * which is what usable() reports. sample_plane then runs that one transform for 81 ink mixes at a
 * time, so it may be called only on a usable sampler.
 */
#include "batch/codec/cmyk_profile_grid.h"

#include "batch/codec/decode_memory.h"
#include "batch/codec/icc_profile_check.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <lcms2.h>
#include <lcms2_plugin.h>

namespace ImgsPress {

namespace {

// The bytes Little CMS holds for one profile, at most the most a checked
// profile of its size may take; threads that sample at once count in it
// together.
struct LittleCmsHeap {
    explicit LittleCmsHeap(qint64 limit) : limit(static_cast<unsigned long long>(limit)) { }

    const unsigned long long limit;
    std::atomic<unsigned long long> used {0};
    std::atomic<unsigned long long> peak {0};

    // Adds first and checks after, so two threads cannot both claim the same last bytes. With a
    // limit of 100 and 90 used, a request for 20 brings used to 110, is refused and puts it back
    // to 90.
    bool take(unsigned long long size)
    {
        const unsigned long long now = used.fetch_add(size) + size;
        if (now > limit) {
            used.fetch_sub(size);
            return false;
        }
        unsigned long long most = peak.load();
        // A failed exchange reloads most, so the loop ends once this thread's value is stored or
        // another has stored one at least as high.
        while (now > most && !peak.compare_exchange_weak(most, now)) { }
        return true;
    }
};

// Every block starts with its size and the heap it was counted in.
struct alignas(16) BlockHeader {
    // The bytes asked for, without this header; release subtracts the same number.
    unsigned long long size;
    LittleCmsHeap *heap;
};

LittleCmsHeap *heap_of(cmsContext context)
{
    return static_cast<LittleCmsHeap *>(cmsGetContextUserData(context));
}

void *allocate(cmsContext context, cmsUInt32Number size)
{
    LittleCmsHeap *heap = heap_of(context);
    if (heap != nullptr && !heap->take(size))
        return nullptr;
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) {
        if (heap != nullptr)
            heap->used.fetch_sub(size);
        return nullptr;
    }
    header->size = size;
    header->heap = heap;
    // The header's size is a multiple of 16, so the block behind it keeps malloc's alignment.
    return header + 1;
}

void release(cmsContext, void *block)
{
    if (block == nullptr)
        return;
    BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
    if (header->heap != nullptr)
        header->heap->used.fetch_sub(header->size);
    std::free(header);
}

// The old block is released only after the copy, so a refusal leaves it intact, and for a moment
// both blocks count against the limit.
void *reallocate(cmsContext context, void *block, cmsUInt32Number size)
{
    void *moved = allocate(context, size);
    if (moved == nullptr || block == nullptr)
        return moved;
    const BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
    std::memcpy(moved, block, header->size < size ? header->size : size);
    release(context, block);
    return moved;
}

cmsPluginMemHandler counted_heap_plugin()
{
    cmsPluginMemHandler plugin {};
    plugin.base.Magic = cmsPluginMagicNumber;
    plugin.base.ExpectedVersion = 2000;
    plugin.base.Type = cmsPluginMemHandlerSig;
    plugin.MallocPtr = allocate;
    plugin.FreePtr = release;
    plugin.ReallocPtr = reallocate;
    return plugin;
}

// Rounds to nearest, 0.5 giving 32768, and clamps first because casting a float outside uint16_t's
// range is undefined.
uint16_t to_16_bits(float value)
{
    const float scaled = value * 65535.0f + 0.5f;
    return uint16_t(scaled <= 0.0f ? 0.0f : (scaled >= 65535.0f ? 65535.0f : scaled));
}

}  // namespace

struct CmykProfileSampler::LittleCms {
    explicit LittleCms(qint64 limit) : heap(limit) { }

    LittleCmsHeap heap;
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;

    // The transform goes before the context it was made in. The heap, a member, outlives both
    // calls, so their releases can still count in it.
    ~LittleCms()
    {
        if (transform != nullptr)
            cmsDeleteTransform(transform);
        if (context != nullptr)
            cmsDeleteContext(context);
    }
};

qint64 CmykProfileSampler::held_bytes(const QByteArray &icc)
{
    const std::optional<IccProfileShape> shape = checked_icc_profile(icc);
    return shape ? profile_transform_bytes(icc.size(), shape->conversion_table_bytes) : 0;
}

CmykProfileSampler::CmykProfileSampler(const QByteArray &icc)
{
    if (!checked_icc_profile(icc))
        return;
    // The limit assumes the largest tables a profile may have, while held_bytes uses this
    // profile's own table size.
    auto cms = std::make_unique<LittleCms>(profile_transform_bytes(icc.size(), max_profile_table_bytes));
    cmsPluginMemHandler plugin = counted_heap_plugin();
    cms->context = cmsCreateContext(&plugin, &cms->heap);
    if (cms->context == nullptr)
        return;
    cmsHPROFILE cmyk = cmsOpenProfileFromMemTHR(cms->context, icc.constData(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(cms->context);
    if (cmyk != nullptr && srgb != nullptr && cmsGetColorSpace(cmyk) == cmsSigCmykData)
        cms->transform =
            cmsCreateTransformTHR(cms->context, cmyk, TYPE_CMYK_FLT, srgb, TYPE_RGB_FLT, INTENT_PERCEPTUAL,
                                  cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    // Both profiles are needed only to build the transform, so they are closed whether or not it
    // was made.
    if (srgb != nullptr)
        cmsCloseProfile(srgb);
    if (cmyk != nullptr)
        cmsCloseProfile(cmyk);
    if (cms->transform != nullptr)
        cms_ = std::move(cms);
}

CmykProfileSampler::~CmykProfileSampler() = default;

qint64 CmykProfileSampler::peak_bytes() const
{
    return cms_ != nullptr ? static_cast<qint64>(cms_->heap.peak.load()) : 0;
}

// The transform keeps no cache, so threads may run it at once.
void CmykProfileSampler::sample_plane(int plane, CmykGridRgb (&rgb)[nodes_per_plane]) const
{
    // The plane's ink amounts, in Little CMS's floating-point CMYK (0..100).
    const auto amount = [](int node) {
        return 100.0f * float(node) / float(nodes - 1);
    };
    // Plane 13 is 1 * 9 + 4: yellow node 4 gives 50, black node 1 gives 12.5.
    const float yellow = amount(plane % nodes), black = amount(plane / nodes);
    float inks[nodes_per_plane][4];
    // Cyan runs fastest, matching the grid's node order: m = 2, c = 3 fills entry 21.
    for (int m = 0; m < nodes; ++m)
        for (int c = 0; c < nodes; ++c) {
            float *ink = inks[m * nodes + c];
            ink[0] = amount(c);
            ink[1] = amount(m);
            ink[2] = yellow;
            ink[3] = black;
        }
    float colours[nodes_per_plane][3];
    cmsDoTransform(cms_->transform, inks, colours, cmsUInt32Number(nodes_per_plane));
    for (int i = 0; i < nodes_per_plane; ++i)
        rgb[i] = {to_16_bits(colours[i][0]), to_16_bits(colours[i][1]), to_16_bits(colours[i][2])};
}

}  // namespace ImgsPress
