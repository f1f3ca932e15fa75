#include "batch/codec/cmyk_profile_grid.h"

#include <cstdlib>
#include <cstring>
#include <lcms2.h>
#include <lcms2_plugin.h>
#include <memory>

namespace ImgsPress {

namespace {

// What Little CMS may take for one profile: real CMYK profiles need a few
// MiB; a crafted one may claim tables of gigabytes.
constexpr unsigned long long profile_memory_limit = 64ULL * 1024 * 1024;

struct MemoryBudget {
    unsigned long long used = 0;
};

// Every block starts with its size and the budget it was counted in.
struct alignas(16) BlockHeader {
    unsigned long long size;
    MemoryBudget *budget;
};

MemoryBudget *budget_of(cmsContext context)
{
    return static_cast<MemoryBudget *>(cmsGetContextUserData(context));
}

void *allocate(cmsContext context, cmsUInt32Number size)
{
    MemoryBudget *budget = budget_of(context);
    if (budget != nullptr && budget->used + size > profile_memory_limit)
        return nullptr;
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr)
        return nullptr;
    header->size = size;
    header->budget = budget;
    if (budget != nullptr)
        budget->used += size;
    return header + 1;
}

void release(cmsContext, void *block)
{
    if (block == nullptr)
        return;
    BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
    if (header->budget != nullptr)
        header->budget->used -= header->size;
    std::free(header);
}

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

cmsPluginMemHandler budget_plugin()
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

struct ContextDeleter {
    void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct ProfileDeleter {
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void *transform) const { cmsDeleteTransform(transform); }
};

// The grid's ink amounts, in Little CMS's floating-point CMYK (0..100).
std::vector<float> grid_inks()
{
    constexpr int nodes = CmykProfileGrid::nodes;
    std::vector<float> inks;
    inks.reserve(size_t(nodes) * nodes * nodes * nodes * 4);
    for (int k = 0; k < nodes; ++k)
        for (int y = 0; y < nodes; ++y)
            for (int m = 0; m < nodes; ++m)
                for (int c = 0; c < nodes; ++c)
                    for (int ink : {c, m, y, k})
                        inks.push_back(100.0f * float(ink) / float(nodes - 1));
    return inks;
}

uint16_t to_16_bits(float value)
{
    const float scaled = value * 65535.0f + 0.5f;
    return uint16_t(scaled <= 0.0f ? 0.0f : (scaled >= 65535.0f ? 65535.0f : scaled));
}

}  // namespace

CmykProfileGrid sample_cmyk_profile(const QByteArray &icc)
{
    MemoryBudget budget;
    cmsPluginMemHandler plugin = budget_plugin();
    const std::unique_ptr<_cmsContext_struct, ContextDeleter> context(cmsCreateContext(&plugin, &budget));
    if (!context)
        return {};
    const std::unique_ptr<void, ProfileDeleter> cmyk(
        cmsOpenProfileFromMemTHR(context.get(), icc.constData(), cmsUInt32Number(icc.size())));
    if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData)
        return {};
    const std::unique_ptr<void, ProfileDeleter> srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!srgb)
        return {};
    const std::unique_ptr<void, TransformDeleter> transform(
        cmsCreateTransformTHR(context.get(), cmyk.get(), TYPE_CMYK_FLT, srgb.get(), TYPE_RGB_FLT,
                              INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE));
    if (!transform)
        return {};
    const std::vector<float> inks = grid_inks();
    const size_t count = inks.size() / 4;
    std::vector<float> colours(count * 3);
    cmsDoTransform(transform.get(), inks.data(), colours.data(), cmsUInt32Number(count));
    CmykProfileGrid grid;
    grid.rgb.resize(count);
    for (size_t i = 0; i < count; ++i)
        grid.rgb[i] = {to_16_bits(colours[i * 3]), to_16_bits(colours[i * 3 + 1]),
                       to_16_bits(colours[i * 3 + 2])};
    return grid;
}

}  // namespace ImgsPress
