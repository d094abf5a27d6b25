/*
 * Sends filled encoder buffers to the file and pads the bit stream ahead of aligned EOLs. The
 * functions taking FaxCodingParams wrap the StreamWriter operations for the calling thread,
 * storing the writer's state afterwards; without a thread record they do nothing.
 */
#include "encode/bit_writer.h"

#include "rawfax/host_kernel.h"

namespace rawfax {

void WriteBufferBytes(FaxThreadState& record, FaxEncodeState& work, int32_t count) {
    // A failed or short write is remembered in writeFailed, and later calls then write nothing.
    if (work.writeFailed != 0 || count <= 0) return;
    const int32_t written = KernelWrite(record.file, record.buffer, count);
    record.bytesWritten += count;
    if (written != count) work.writeFailed = 1;
}

void StreamWriter::WriteFullBuffer() {
    // What was filled is what goes out, whatever the buffer's nominal size.
    const int32_t filled = byteCount;
    byteCount = 0;
    cursor = record->buffer;
    WriteBufferBytes(*record, *work, filled);
}

void AlignForEOL(StreamWriter& writer) {
    if ((writer.params->modeFlags & kModeAlignedEol) == 0) return;
    const int32_t freeBits = writer.FreeBits();
    // An EOL has 12 bits, so it ends on a byte boundary when 4 bits are free. With 2 free, 6 zeros
    // go out, running into the next byte; with 7 free, 3 do.
    if (freeBits == 4) return;
    writer.Put(0, freeBits < 4 ? freeBits + 4 : freeBits - 4);
}

namespace {

// Runs one writer operation on the calling thread's working state.
template <typename Operation>
void OnThreadWriter(FaxCodingParams* params, Operation operation) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return;
    StreamWriter writer(*params, *record);
    operation(writer);
    writer.Store();
}

}  // namespace

void EmitByte(FaxCodingParams* params) {
    OnThreadWriter(params, [](StreamWriter& w) { w.EmitPartial(); });
}

void PutBits(FaxCodingParams* params, uint32_t value, int32_t count) {
    OnThreadWriter(params, [&](StreamWriter& w) { w.Put(value, count); });
}

void AlignForEOL(FaxCodingParams* params) {
    OnThreadWriter(params, [](StreamWriter& w) { AlignForEOL(w); });
}

}  // namespace rawfax
