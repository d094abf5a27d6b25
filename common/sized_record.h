// The records of the interface's additions that begin with their size: the
// one rule (rawfax/rawfax.h) by which the library reads and fills them,
// whatever version of a record the caller was built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace rawfax {

// The least size a record may give: its size field.
constexpr uint32_t kLeastRecordSize = sizeof(uint32_t);

// A field wider than 4 bytes (a pointer, a 64-bit count), which a size may
// cut through.
struct WideField {
    size_t offset;
    size_t bytes;
};

// The bytes of a Record that `size` covers in whole fields: every field is 4
// bytes but the wide ones given; a field the size cuts through is left out,
// and so are bytes past what this version knows.
template <typename Record>
constexpr size_t CoveredBytes(uint32_t size, std::initializer_list<WideField> wide = {}) {
    size_t covered = (size < sizeof(Record) ? size : sizeof(Record)) / 4 * 4;
    for (const WideField& w : wide)
        if (covered > w.offset && covered < w.offset + w.bytes) covered = w.offset;
    return covered;
}

// The caller's record read over `taken`, which holds the defaults: the
// fields its size covers. False for a size below kLeastRecordSize.
template <typename Record>
bool ReadSizedRecord(const Record& given, Record& taken, std::initializer_list<WideField> wide = {}) {
    if (given.size < kLeastRecordSize) return false;
    std::memcpy(static_cast<void*>(&taken), &given, CoveredBytes<Record>(given.size, wide));
    taken.size = sizeof(Record);
    return true;
}

// The caller's record filled from `filled` as far as its size covers; its
// size stays as the caller set it.
template <typename Record>
void WriteSizedRecord(Record& out, const Record& filled, std::initializer_list<WideField> wide = {}) {
    const uint32_t size = out.size;
    std::memcpy(static_cast<void*>(&out), &filled, CoveredBytes<Record>(size, wide));
    out.size = size;
}

}  // namespace rawfax
