// Build-time generator of the six byte-indexed decoding tables.
//
// Each table pair (action, next state) is a state machine that consumes one
// byte per step. A state is either "a code starts at bit k of this byte"
// (k = 0..7) or "these bits of a code are pending; go on at bit 0". The
// states are numbered in the order they are first met while filling the
// rows in ascending order, bytes 0 to 255 in ascending order, which fixes
// the row numbering that the stored resources use.
//
// usage: gen_decode_tables OUT.cpp
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tables/code_lists.h"

namespace {

using rawfax::tables::ActionCode;
using rawfax::tables::Colour;

struct Table {
    std::vector<uint8_t> action;
    std::vector<uint8_t> next;
};

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "gen_decode_tables: %s\n", why.c_str());
    std::exit(1);
}

bool IsPrefixOf(const std::string& prefix, const std::string& code) {
    return prefix.size() < code.size() && code.compare(0, prefix.size(), prefix) == 0;
}

bool AllZeros(const std::string& bits) { return bits.find('1') == std::string::npos; }

// ---- Run tables (resources 5 and 6) ------------------------------------

constexpr size_t kEolZeros = 11;

struct RunCodeSet {
    std::map<std::string, int> indexOf;  // bit string -> list index
    std::vector<std::string> codes;
};

RunCodeSet MakeRunCodeSet(Colour colour) {
    RunCodeSet set;
    for (int i = 0; i < rawfax::tables::kRunCodeCount; ++i) {
        std::string bits = rawfax::tables::RunCodeBits(colour, i);
        if (!set.indexOf.emplace(bits, i).second) Fail("duplicate run code " + bits);
        set.codes.push_back(bits);
    }
    return set;
}

bool IsRunPrefix(const RunCodeSet& set, const std::string& bits) {
    for (const std::string& code : set.codes)
        if (IsPrefixOf(bits, code)) return true;
    return false;
}

Table BuildRunTables() {
    const RunCodeSet sets[2] = {MakeRunCodeSet(Colour::White), MakeRunCodeSet(Colour::Black)};
    struct Row {
        int colour;
        std::string pending;
        int firstBit;
    };
    std::vector<Row> rows;
    std::map<std::pair<int, std::string>, int> rowOf;
    for (int r = 0; r < 16; ++r) rows.push_back({r / 8, "", r % 8});

    Table t;
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row row = rows[r];  // copied: rows may grow below
        const RunCodeSet& set = sets[row.colour];
        for (int byte = 0; byte < 256; ++byte) {
            std::string bits = row.pending;
            uint8_t action = 0, next = 0;
            bool done = false;
            for (int p = row.firstBit; p < 8 && !done; ++p) {
                bits += ((byte >> (7 - p)) & 1) ? '1' : '0';
                auto code = set.indexOf.find(bits);
                if (code != set.indexOf.end()) {
                    const uint8_t first = row.colour == 0 ? rawfax::tables::kRunActionFirstWhite
                                                          : rawfax::tables::kRunActionFirstBlack;
                    action = static_cast<uint8_t>(first + code->second);
                    next = static_cast<uint8_t>((p + 1) % 8);
                    done = true;
                } else if (AllZeros(bits)) {
                    // Zero fill of any length shares one state per colour.
                    if (bits.size() > kEolZeros) bits.resize(kEolZeros);
                } else if (bits.size() == kEolZeros + 1 && AllZeros(bits.substr(0, kEolZeros))) {
                    action = rawfax::tables::kRunActionEol;
                    next = static_cast<uint8_t>((p + 1) % 8);
                    done = true;
                } else if (IsRunPrefix(set, bits)) {
                    // The code goes on.
                } else {
                    action = rawfax::tables::kRunActionInvalid;
                    next = static_cast<uint8_t>(8 * row.colour + p);
                    done = true;
                }
            }
            if (!done) {
                auto key = std::make_pair(row.colour, bits);
                auto found = rowOf.find(key);
                int target;
                if (found != rowOf.end()) {
                    target = found->second;
                } else {
                    target = static_cast<int>(rows.size());
                    rowOf.emplace(key, target);
                    rows.push_back({row.colour, bits, 0});
                }
                if (target > 255) Fail("run state does not fit a byte");
                action = 0;
                next = static_cast<uint8_t>(target);
            }
            t.action.push_back(action);
            t.next.push_back(next);
        }
    }
    return t;
}

// ---- Mode and uncompressed-mode tables (resources 1 to 4) ---------------

template <size_t N>
Table BuildCodeTables(const ActionCode (&codes)[N], size_t storedRows) {
    std::vector<std::string> pendingOf(8);  // rows 0..7: nothing pending
    std::map<std::string, int> rowOf;
    Table t;
    for (size_t r = 0; r < pendingOf.size(); ++r) {
        const std::string pending = pendingOf[r];
        const int firstBit = r < 8 ? static_cast<int>(r) : 0;
        for (int byte = 0; byte < 256; ++byte) {
            std::string bits = pending;
            uint8_t action = 0, next = 0;
            bool done = false;
            for (int p = firstBit; p < 8 && !done; ++p) {
                bits += ((byte >> (7 - p)) & 1) ? '1' : '0';
                bool prefix = false;
                for (const ActionCode& code : codes) {
                    if (bits == code.bits) {
                        action = code.action;
                        next = static_cast<uint8_t>((p + 1) % 8);
                        done = true;
                    } else if (IsPrefixOf(bits, code.bits)) {
                        prefix = true;
                    }
                }
                if (!done && !prefix) Fail("code list is not complete at " + bits);
            }
            if (!done) {
                auto found = rowOf.find(bits);
                int target;
                if (found != rowOf.end()) {
                    target = found->second;
                } else {
                    target = static_cast<int>(pendingOf.size());
                    rowOf.emplace(bits, target);
                    pendingOf.push_back(bits);
                }
                next = static_cast<uint8_t>(target);
            }
            t.action.push_back(action);
            t.next.push_back(next);
        }
    }
    if (pendingOf.size() > storedRows) Fail("more states than the stored rows");
    // Rows no entry leads to are stored as zeros.
    t.action.resize(storedRows * 256, 0);
    t.next.resize(storedRows * 256, 0);
    return t;
}

void WriteArray(std::ofstream& out, const char* name, const std::vector<uint8_t>& bytes) {
    out << "alignas(64) const unsigned char " << name << "[" << bytes.size() << "] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) out << "\n   ";
        out << ' ' << static_cast<int>(bytes[i]) << ',';
    }
    out << "\n};\n\n";
}

// The Windows form: one binary file per table and a resource script that
// stores them as custom resources of type 512, ids 1 to 6.
void WriteResourceScript(const std::string& dir, const std::vector<uint8_t>* const (&tables)[6]) {
    std::ofstream script(dir + "/fax_tables.rc");
    if (!script) Fail("cannot write " + dir + "/fax_tables.rc");
    script << "// Generated by gen_decode_tables from tables/code_lists.h. Do not edit.\n"
              "LANGUAGE 0, 0\n";  // neutral: the tables speak no language
    for (int id = 1; id <= 6; ++id) {
        const std::string name = "fax_table" + std::to_string(id) + ".bin";
        std::ofstream bin(dir + "/" + name, std::ios::binary);
        bin.write(reinterpret_cast<const char*>(tables[id - 1]->data()),
                  static_cast<std::streamsize>(tables[id - 1]->size()));
        if (!bin.good()) Fail("cannot write " + dir + "/" + name);
        script << id << " 512 \"" << name << "\"\n";
    }
    if (!script.good()) Fail("write failed");
}

}  // namespace

int main(int argc, char** argv) {
    const bool resources = argc == 3 && std::string(argv[1]) == "--resources";
    if (argc != 2 && !resources) Fail("usage: gen_decode_tables OUT.cpp | --resources DIR");
    const Table mode = BuildCodeTables(rawfax::tables::kModeCodes, 20);
    const Table uncompressed = BuildCodeTables(rawfax::tables::kUncompressedCodes, 20);
    const Table run = BuildRunTables();
    const std::vector<uint8_t>* const tables[6] = {&mode.action,         &mode.next,
                                                   &uncompressed.action, &uncompressed.next,
                                                   &run.action,          &run.next};
    if (resources) {
        WriteResourceScript(argv[2], tables);
        return 0;
    }

    std::ofstream out(argv[1]);
    if (!out) Fail(std::string("cannot write ") + argv[1]);
    out << "// Generated by gen_decode_tables from tables/code_lists.h. Do not edit.\n"
           "#include \"platform/platform.h\"\n"
           "#include \"platform/resource_directory.h\"\n\n"
           "namespace rawfax::platform {\nnamespace {\n\n";
    WriteArray(out, "kResource1", mode.action);
    WriteArray(out, "kResource2", mode.next);
    WriteArray(out, "kResource3", uncompressed.action);
    WriteArray(out, "kResource4", uncompressed.next);
    WriteArray(out, "kResource5", run.action);
    WriteArray(out, "kResource6", run.next);
    out << "}  // namespace\n\n"
           "const ResourceEntry kModuleResources[] = {\n";
    for (int id = 1; id <= 6; ++id)
        out << "    {" << id << ", kFaxTableResourceType, kResource" << id << ", "
            << tables[id - 1]->size() << "u},\n";
    out << "};\n\nconst int kModuleResourceCount = 6;\n\n}  // namespace rawfax::platform\n";
    if (!out.good()) Fail("write failed");
    return 0;
}
