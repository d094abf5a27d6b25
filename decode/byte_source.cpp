#include "decode/byte_source.h"

#include <cstring>

#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tables/bits.h"

namespace rawfax {

BufferLoad RefillBuffer(FaxThreadState& record) {
    // The budget is compared unsigned, so -1 means no limit.
    uint32_t request = static_cast<uint32_t>(record.bufferSize);
    if (static_cast<uint32_t>(record.readBudget) < request)
        request = static_cast<uint32_t>(record.readBudget);
    int32_t got = KernelRead(record.file, record.buffer, static_cast<int32_t>(request));
    // A negative result is a failed read: the end of the data, never a
    // count. The record's file is dropped (for a handle no kernel gives), so
    // that the loader can tell a handle that could not be read from data
    // that ended.
    if (got < 0) record.file = kUnreadableFile;
    if (got <= 0) return {record.buffer, 0};
    if (static_cast<uint32_t>(got) > request) got = static_cast<int32_t>(request);
    // Without a limit the budget stays -1, however much is read.
    if (record.readBudget != -1) record.readBudget -= got;
    return {record.buffer, got};
}

int32_t ReadBit(StreamReader& reader) {
    if (reader.bitState == 0) {
        const int byte = reader.Fetch();
        // The old byte's bits are used up: reading them again would decode
        // rows that the data does not hold.
        if (byte < 0) return FAX_ERR_DATA_END;
        reader.currentByte = static_cast<uint8_t>(byte);
    }
    int32_t bit = reader.currentByte & tables::BitMaskTable[reader.bitState & 7];
    reader.bitState = static_cast<uint8_t>((reader.bitState + 1) & 7);
    return bit;
}

void FindEOL(StreamReader& reader, int32_t zerosRead) {
    // Zeros counted so far, capped: only "12 or more" matters.
    uint32_t count = zerosRead > 0 ? static_cast<uint32_t>(zerosRead) : 0;
    unsigned pos = reader.bitState;
    unsigned current = reader.currentByte;
    for (;;) {
        if (pos == 0 || pos >= 8) {
            const int byte = reader.Fetch();
            // Out of data: every bit was searched, so the position is the
            // end of the data and any further read ends there too.
            if (byte < 0) {
                reader.bitState = 0;
                return;
            }
            current = static_cast<unsigned>(byte);
            pos = 0;
        }
        const unsigned rest = (current << pos) & 0xFFu;  // the unread bits, at the top
        if (rest == 0) {
            count += 8 - pos;
            if (count > 12) count = 12;
            pos = 8;
            continue;
        }
        const unsigned zeros = static_cast<unsigned>(bits::CountLeadingZeros32(rest)) - 24;
        count += zeros + 1;  // the zeros and the 1 bit that ends them
        pos += zeros + 1;
        if (count >= 12) {
            reader.bitState = static_cast<uint8_t>(pos & 7);
            reader.currentByte = static_cast<uint8_t>(current);
            return;
        }
        count = 0;
    }
}

int32_t PeekBits(StreamReader& reader, int32_t count, uint8_t* bits) {
    FaxThreadState& record = *reader.record;
    const int32_t needBytes = (count + 7) / 8 + 1;
    if (reader.byteCount < needBytes && record.buffer != nullptr && record.bufferSize > needBytes) {
        uint8_t* buffer = record.buffer;
        if (reader.byteCount > 0) std::memmove(buffer, reader.cursor, static_cast<size_t>(reader.byteCount));
        reader.cursor = buffer;
        uint32_t room = static_cast<uint32_t>(record.bufferSize - reader.byteCount);
        if (static_cast<uint32_t>(record.readBudget) < room) room = static_cast<uint32_t>(record.readBudget);
        if (room > 0) {
            int32_t got = KernelRead(record.file, buffer + reader.byteCount, static_cast<int32_t>(room));
            if (got > 0) {
                if (static_cast<uint32_t>(got) > room) got = static_cast<int32_t>(room);
                if (record.readBudget != -1) record.readBudget -= got;
                reader.byteCount += got;
            }
        }
    }
    int32_t have = 0;
    // The rest of the current byte, then the buffered ones.
    if (reader.bitState > 0 && reader.bitState < 8)
        for (int b = reader.bitState; b < 8 && have < count; ++b) bits[have++] = (reader.currentByte >> (7 - b)) & 1u;
    for (int32_t i = 0; i < reader.byteCount && have < count; ++i) {
        const uint8_t byte = reader.order[reader.cursor[i]];
        for (int b = 0; b < 8 && have < count; ++b) bits[have++] = (byte >> (7 - b)) & 1u;
    }
    return have;
}

int ConsumeEol(StreamReader& reader, int32_t zerosRead) {
    int32_t zeros = zerosRead;
    for (;;) {
        const int bit = NextBit(reader);
        if (bit < 0) return -1;
        if (bit != 0) return zeros >= 11 ? 1 : 0;
        if (zeros < 11) ++zeros;
    }
}

namespace {

// Runs `op` on a reader over the calling thread's working state.
template <typename Op>
auto WithReader(FaxCodingParams* params, Op op) {
    FaxThreadState* record = CurrentThreadState();
    StreamReader reader(*params, *record);
    auto result = op(reader);
    reader.Store();
    return result;
}

}  // namespace

int32_t FetchByte(FaxCodingParams* params) {
    return WithReader(params, [](StreamReader& r) { return static_cast<int32_t>(r.Fetch()); });
}

int32_t ReadBit(FaxCodingParams* params) {
    return WithReader(params, [](StreamReader& r) { return ReadBit(r); });
}

void FindEOL(FaxCodingParams* params, int32_t zerosRead) {
    WithReader(params, [zerosRead](StreamReader& r) {
        FindEOL(r, zerosRead);
        return 0;
    });
}

int32_t StartDecodeStream(FaxCodingParams* params, FaxDecodeState** state) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_FAILURE;
    FaxDecodeState& work = WorkingDecodeState(*record);
    const bool twoDimensional = IsTwoDimensional(*params);

    // Framed one-dimensional lines may hold uncompressed mode, which paints
    // through a change list.
    const bool needsLists = twoDimensional || (params->modeFlags & kModeLineFraming) != 0;
    if (*state == nullptr) {
        auto* created = static_cast<FaxDecodeState*>(KernelAlloc(sizeof(FaxDecodeState)));
        if (created == nullptr) return FAX_FAILURE;
        std::memset(&work, 0, sizeof work);
        work.bytesPerRow = static_cast<int32_t>((static_cast<int64_t>(params->codedWidth) + 7) / 8);
        work.lineWidth = params->codedWidth;
        work.bitOrderTable = tables::BitOrderTableFor(params->bitOrder);
        work.referenceList = nullptr;
        work.currentList = nullptr;
        *state = created;
        if (needsLists) {
            work.referenceList = static_cast<ChangeList*>(KernelAlloc(sizeof(ChangeList)));
            work.currentList = static_cast<ChangeList*>(KernelAlloc(sizeof(ChangeList)));
            if (work.referenceList == nullptr || work.currentList == nullptr) {
                // The object goes back with whatever lists it got; the driver frees them.
                std::memcpy(created, &work, sizeof work);
                return FAX_ERR_NO_MEMORY;
            }
        }
    } else {
        // A restart keeps the stream's geometry, translation and lists.
        std::memcpy(&work, *state, sizeof work);
    }

    work.bitState = 0;
    work.currentByte = 0;
    work.nextLine2D = 0;
    if (work.referenceList != nullptr) {
        int32_t* ref = work.referenceList->entries;
        ref[0] = kChangeListFront;
        ref[1] = ref[2] = ref[3] = kChangeListEnd;
    }

    if ((params->modeFlags & kModeNoEol) == 0) {
        StreamReader reader(*params, *record);
        // Everything up to and including the first EOL is skipped.
        FindEOL(reader, 0);
        // At the end of the data the first line fails with -73.
        if (twoDimensional) work.nextLine2D = ReadBit(reader) <= 0 ? 1 : 0;
        reader.Store();
    }

    std::memcpy(*state, &work, sizeof work);
    return FAX_OK;
}

void FreeDecodeStream(FaxDecodeState* state) {
    if (state == nullptr) return;
    if (state->referenceList != nullptr) KernelFree(state->referenceList);
    if (state->currentList != nullptr) KernelFree(state->currentList);
    KernelFree(state);
}

}  // namespace rawfax
