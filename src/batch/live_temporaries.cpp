#include "batch/live_temporaries.h"

#include <algorithm>
#include <atomic>

#if defined(Q_OS_WIN)
#include "batch/win32_path.h"

#include <string>
#include <windows.h>
#else
#include <QFile>
#include <unistd.h>
#endif

namespace ImgsPress::LiveTemporaries {

namespace {

#if defined(Q_OS_WIN)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif

// A slot goes Free -> Claimed (its key and path being set) -> Creating
// (the file may appear at any moment) -> Present -> Free, each step by its
// owner. Paths are freed only while no handler may read them.
enum State : int { Free, Claimed, Creating, Present };

struct Slot {
    std::atomic<int> state {Free};
    std::atomic<quint64> key {0};
    std::atomic<NativeChar *> path {nullptr};
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<quint64>::is_always_lock_free
                  && std::atomic<NativeChar *>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler reads the slots");

// More than twice the read-ahead's window on 1024 cores.
constexpr int slot_count = 4096;
// How long the handler waits for a file being created: a few milliseconds
// of loads, so that a creation in flight on another thread is not missed.
constexpr long creation_wait = 1L << 24;

Slot live_slots[slot_count];
std::atomic<bool> stopping {false};
std::atomic<int> search_start {0};

NativeChar *encoded(const QString &path)
{
#if defined(Q_OS_WIN)
    const std::wstring native = win32_path(path);
#else
    const QByteArray native = QFile::encodeName(path);
#endif
    auto *copy = new NativeChar[size_t(native.size()) + 1];
    std::copy(native.begin(), native.end(), copy);
    copy[native.size()] = 0;
    return copy;
}

Slot *claimed_slot()
{
    const int start = search_start.load();
    for (int i = 0; i < slot_count; ++i) {
        Slot &slot = live_slots[(start + i) % slot_count];
        int expected = Free;
        if (slot.state.compare_exchange_strong(expected, Claimed)) {
            search_start.store((start + i + 1) % slot_count);
            return &slot;
        }
    }
    return nullptr;
}

Slot *listed(quint64 key)
{
    for (Slot &slot : live_slots) {
        const int state = slot.state.load();
        if ((state == Creating || state == Present) && slot.key.load() == key)
            return &slot;
    }
    return nullptr;
}

// By the slot's owner. A handler that saw the slot listed has set
// stopping first, so the path it may still read is never freed under it.
void release(Slot &slot)
{
    NativeChar *path = slot.path.load();
    slot.state.store(Free);
    if (!stopping.load())
        delete[] path;
}

void remove_native(const NativeChar *path)
{
#if defined(Q_OS_WIN)
    DeleteFileW(path);
#else
    ::unlink(path);
#endif
}

}  // namespace

bool add(quint64 key, const QString &path)
{
    if (stopping.load())
        return false;
    NativeChar *native = encoded(path);
    Slot *slot = claimed_slot();
    if (slot == nullptr) {
        delete[] native;
        return !stopping.load();
    }
    // Checked after claiming: a handler already at work never sees this path change.
    if (stopping.load()) {
        slot->state.store(Free);
        delete[] native;
        return false;
    }
    slot->key.store(key);
    slot->path.store(native);
    slot->state.store(Creating);
    // Checked after listing: a handler that missed the slot has set stopping by now.
    if (stopping.load()) {
        slot->state.store(Free);
        return false;
    }
    return true;
}

void created(quint64 key)
{
    if (Slot *slot = listed(key))
        slot->state.store(Present);
}

void remove(quint64 key)
{
    if (Slot *slot = listed(key))
        release(*slot);
}

void remove_all_files()
{
    stopping.store(true);
    for (Slot &slot : live_slots) {
        int state = slot.state.load();
        for (long waited = 0; state == Creating && waited < creation_wait; ++waited)
            state = slot.state.load();
        if (state == Creating || state == Present)
            remove_native(slot.path.load());
    }
}

}  // namespace ImgsPress::LiveTemporaries
