// Hostile PDFs: cut short, a damaged cross-reference table, sizes no data
// could fill, forms that draw themselves or each other without end, deflate
// bombs, encryption. Each ends with a message naming the file, in bounded
// time and memory (the suite runs it under ASan and UBSan too), and
// leaves no output behind when it fails.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>

#include "tests/tools/pdf_helpers.h"

namespace rawfax::test {
namespace {

// An empty `what` is found at position 0 of any text, so a case whose message is "" passes this
// check whatever standard error holds.
bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// A small honest G4 image: 64 x 8, white.
const char kFax[] = "/Width 64 /Height 8 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
                    "/DecodeParms << /K -1 /Columns 64 >>";
// Its data: eight V0 rows (the reference is white) and EOFB.
const std::string kFaxData = std::string("\xFF\x00\x10\x01", 4);

std::string ImageDict(const std::string& entries) { return "<< /Type /XObject /Subtype /Image " + entries + " >>"; }

// A page drawing one image of these entries and data.
std::string OneImage(const std::string& entries, const std::string& data) {
    // AddStream hands back the object number that the page's resources have to name, so the image
    // goes in before the page. The page stays 64 x 8 points whatever Width and Height the entries
    // claim.
    PdfBuilder pdf;
    const int image = pdf.AddStream(ImageDict(entries), data);
    pdf.AddPage("<< /XObject << /Im0 " + std::to_string(image) + " 0 R >> >>", "q 64 0 0 8 0 0 cm /Im0 Do Q", 64, 8);
    return pdf.Build();
}

// A page drawing the honest image and form /F0 of the forms given (their
// content by number, each form able to draw /F<n> of all of them).
std::string Forms(const std::vector<std::string>& contents) {
    PdfBuilder pdf;
    const int image = pdf.AddStream(ImageDict(kFax), kFaxData);
    std::vector<int> numbers;
    // The numbers are reserved before any content is set because the objects refer to each other:
    // the shared dictionary names every form, and every form names that dictionary.
    for (size_t i = 0; i < contents.size(); ++i) numbers.push_back(pdf.Reserve());
    const int resources = pdf.Reserve();
    std::string entries = "<< /XObject << /Im0 " + std::to_string(image) + " 0 R ";
    for (size_t i = 0; i < numbers.size(); ++i)
        entries += "/F" + std::to_string(i) + " " + std::to_string(numbers[i]) + " 0 R ";
    pdf.Set(resources, entries + ">> >>");
    for (size_t i = 0; i < numbers.size(); ++i)
        pdf.SetStream(numbers[i],
                      "<< /Type /XObject /Subtype /Form /BBox [0 0 64 8] /Resources " + std::to_string(resources) +
                          " 0 R >>",
                      contents[i]);
    // The honest image is drawn first, inside its own q and Q, so there is something to decode
    // however the forms turn out, and trouble in them can end in a warning with exit code 0.
    pdf.AddPage(std::to_string(resources) + " 0 R", "q 64 0 0 8 0 0 cm /Im0 Do Q /F0 Do", 64, 8);
    return pdf.Build();
}

// `make` gets the case's own directory because the encrypted case writes files and runs qpdf
// there; the others ignore it. `message` need only be a part of standard error.
struct Hostile {
    const char* name;
    std::function<std::string(const ToolDir&)> make;
    int exitCode;          // 0: decoded with warnings, 1: refused
    const char* message;   // in standard error
};

TEST(PdfHostile, EveryCaseEndsWithAMessageInBoundedTimeAndMemory) {
    // Six cases work from a copy of this file. Their lambdas hold it by reference, so it has to
    // outlive the array.
    const std::string good = OneImage(kFax, kFaxData);
    const Hostile cases[] = {
        {"cut in half", [&](const ToolDir&) { return good.substr(0, good.size() / 2); }, 1, "not a readable PDF file"},
        {"only the header", [](const ToolDir&) { return std::string("%PDF-1.7\n"); }, 1, "not a readable PDF file"},
        {"a header and noise", [](const ToolDir&) { return std::string("%PDF-1.4\n") + std::string(5000, '\x9c'); },
         1, "not a readable PDF file"},
        {"cut after the image", [&](const ToolDir&) { return good.substr(0, good.find("endobj", good.find("/Image")) + 7); },
         1, "not a readable PDF file"},
        {"the table's offsets wrong",
         [&](const ToolDir&) {
             // A table entry is a ten-digit offset followed by " 00000 n ", so the offset starts
             // 10 characters before the match. The new one is just as long, which leaves every
             // other byte of the file where it was.
             std::string bad = good;
             for (size_t at = bad.find(" 00000 n "); at != std::string::npos; at = bad.find(" 00000 n ", at + 1))
                 bad.replace(at - 10, 10, "0000000007");
             return bad;
         },
         0, "warning: the file's cross-reference table is damaged; qpdf rebuilt it"},
        {"a stream longer than the file",
         [&](const ToolDir&) {
             std::string bad = good;
             // The pattern is 10 characters long and fits the image because its data is 4 bytes.
             // The replacement is 11 characters longer, so everything behind it also moves away
             // from its offset in the table.
             const size_t at = bad.find("/Length 4 ");
             bad.replace(at, 10, "/Length 999999999999 ");
             return bad;
         },
         0, "warning:"},
        {"a billion by a billion pixels",
         [](const ToolDir&) {
             // Width, Height and Columns are all out of reach here; the expected message shows
             // that Columns is what the refusal names.
             return OneImage("/Width 1000000000 /Height 1000000000 /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                             "/DecodeParms << /K -1 /Columns 1000000000 >>",
                             kFaxData);
         },
         1, "MMR pages can be decoded up to 30000 pixels wide; this one is 1000000000 (Columns)"},
        {"ten million rows from four bytes",
         [](const ToolDir&) {
             // The shortest MMR code for a row is the single bit of V0, so 4 bytes are 32 bits and
             // could code 32 rows at the very most, far from 10000000.
             return OneImage("/Width 64 /Height 10000000 /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                             "/DecodeParms << /K -1 /Columns 64 >>",
                             kFaxData);
         },
         1, "Height 10000000 is more rows than its 4 coded bytes can hold"},
        {"MMR wider than the codec reaches",
         [](const ToolDir&) {
             return OneImage("/Width 100000 /Height 8 /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                             "/DecodeParms << /K -1 /Columns 100000 >>",
                             kFaxData);
         },
         1, "MMR pages can be decoded up to 30000 pixels wide; this one is 100000 (Columns)"},
        {"MH rows of two billion pixels",
         [](const ToolDir&) {
             // K 0 makes this MH, so the refusal comes from the size of the data and not from the
             // MMR width limit. Columns lies just below 2147483647, the largest 32-bit signed
             // value, where sums on a row's width could overflow an int.
             return OneImage("/Width 64 /Height 1 /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                             "/DecodeParms << /K 0 /Columns 2147483000 >>",
                             kFaxData);
         },
         1, "Columns 2147483000 is more than its 4 coded bytes can hold"},
        {"a negative width",
         [](const ToolDir&) {
             return OneImage("/Width -5 /Height 8 /BitsPerComponent 1 /Filter /CCITTFaxDecode", kFaxData);
         },
         1, "no Width and Height"},
        {"eight bits a sample",
         [](const ToolDir&) {
             return OneImage("/Width 64 /Height 8 /BitsPerComponent 8 /Filter /CCITTFaxDecode", kFaxData);
         },
         1, "BitsPerComponent 8 for CCITTFaxDecode's 1-bit samples"},
        {"noise for coded data",
         [](const ToolDir&) { return OneImage(kFax, std::string(64, '\x01')); }, 0, "rows are damaged"},
        {"a form that draws itself", [](const ToolDir&) { return Forms({"/F0 Do"}); }, 0,
         "form /F0 in form /F0 draws itself (a cycle of forms)"},
        {"two forms that draw each other", [](const ToolDir&) { return Forms({"/F1 Do", "/F0 Do"}); }, 0,
         "draws itself (a cycle of forms)"},
        {"forms nested a hundred deep",
         [](const ToolDir&) {
             // /F0 to /F99 each draw the next form and the empty /F100 ends the chain, so every
             // name resolves and no form repeats: depth alone stops the walk.
             std::vector<std::string> chain;
             for (int i = 0; i < 100; ++i) chain.push_back("/F" + std::to_string(i + 1) + " Do");
             chain.push_back("");
             return Forms(chain);
         },
         0, "forms are nested more than 28 deep"},
        {"forms that draw ten forms each, eight deep",
         [](const ToolDir&) {
             // /F0 to /F7 draw the next form ten times each and /F8 draws the image. Followed to
             // the end that would be 10^8 drawings of /F8, from a nesting of only nine forms.
             std::vector<std::string> fan;
             for (int i = 0; i < 8; ++i) {
                 std::string ten;
                 for (int k = 0; k < 10; ++k) ten += "/F" + std::to_string(i + 1) + " Do ";
                 fan.push_back(ten);
             }
             fan.push_back("q 64 0 0 8 0 0 cm /Im0 Do Q");
             return Forms(fan);
         },
         0, "draws more than 4096 forms; the rest are not followed"},
        {"a hundred pages of forms drawing ten forms each, five deep",
         [](const ToolDir&) {
             PdfBuilder pdf;
             const int image = pdf.AddStream(ImageDict(kFax), kFaxData);
             std::vector<int> forms;
             for (int i = 0; i < 6; ++i) forms.push_back(pdf.Reserve());
             const int resources = pdf.Reserve();
             std::string entries = "<< /XObject << /Im0 " + std::to_string(image) + " 0 R ";
             for (size_t i = 0; i < forms.size(); ++i)
                 entries += "/F" + std::to_string(i) + " " + std::to_string(forms[i]) + " 0 R ";
             pdf.Set(resources, entries + ">> >>");
             for (size_t i = 0; i < forms.size(); ++i) {
                 std::string ten;
                 // The last form stays empty, as it has no next one to draw. One page in full
                 // would draw 1 + 10 + 100 + 1000 + 10000 + 100000 = 111111 forms.
                 for (int k = 0; k < 10 && i + 1 < forms.size(); ++k) ten += "/F" + std::to_string(i + 1) + " Do ";
                 pdf.SetStream(forms[i], "<< /Type /XObject /Subtype /Form /BBox [0 0 64 8] /Resources " +
                                             std::to_string(resources) + " 0 R >>",
                               ten);
             }
             // With 4096 forms followed on a page, 64 pages reach 262144, so a hundred pages are
             // enough to go past the limit for the document.
             for (int page = 0; page < 100; ++page)
                 pdf.AddPage(std::to_string(resources) + " 0 R", "q 64 0 0 8 0 0 cm /Im0 Do Q /F0 Do", 64, 8);
             return pdf.Build();
         },
         0, "the document draws more than 262144 forms; the rest are not followed"},
        {"content that inflates to 100 MiB",
         [](const ToolDir&) {
             PdfBuilder pdf;
             const int image = pdf.AddStream(ImageDict(kFax), kFaxData);
             // Spaces mean nothing between operators, so the 104857600 bytes are valid content
             // that does nothing: only their amount is hostile.
             const int bomb = pdf.AddStream("<< /Filter /FlateDecode >>", ZlibRepeated(' ', uint64_t{100} << 20));
             const int draw = pdf.AddStream("<< >>", "q 64 0 0 8 0 0 cm /Im0 Do Q");
             // The array puts the drawing stream before the large one. The image is therefore met
             // before the limit cuts the reading short, and the page still decodes.
             pdf.AddRawPage("<< /Type /Page /MediaBox [0 0 64 8] /Resources << /XObject << /Im0 " +
                            std::to_string(image) + " 0 R >> >> /Contents [" + std::to_string(draw) + " 0 R " +
                            std::to_string(bomb) + " 0 R] >>");
             return pdf.Build();
         },
         0, "the content of page 1 goes past what is read (16 MiB a stream); the rest is not read"},
        {"image data that inflates to 100 MiB",
         [](const ToolDir&) {
             // The parameter array runs parallel to the filters: null for FlateDecode, the fax
             // parameters for CCITTFaxDecode. This is the document's only image, so leaving it
             // unread is an error and not a warning.
             return OneImage("/Width 64 /Height 8 /BitsPerComponent 1 /Filter [/FlateDecode /CCITTFaxDecode] "
                             "/DecodeParms [null << /K -1 /Columns 64 >>]",
                             ZlibRepeated('\0', uint64_t{100} << 20));
         },
         1, "is not read (larger than 64 MiB)"},
        {"a page tree that holds itself",
         [&](const ToolDir&) {
             // The search goes back from /Kids to the " 0 obj" of the object holding it, then to
             // the start of that line, which gives the object's own number. For "3 0 obj" the list
             // would become "/Kids [3 0 R " followed by the kids it had.
             std::string bad = good;
             const size_t kids = bad.find("/Kids [");
             const size_t pagesObject = bad.rfind(" 0 obj", kids);
             const size_t start = bad.rfind('\n', pagesObject) + 1;
             const std::string self = bad.substr(start, pagesObject - start);
             bad.replace(kids, 7, "/Kids [" + self + " 0 R ");
             return bad;
         },
         1, "its pages cannot be read (qpdf: "},
        {"a hundred thousand q without Q",
         [](const ToolDir&) {
             PdfBuilder pdf;
             const int image = pdf.AddStream(ImageDict(kFax), kFaxData);
             std::string content;
             // Each round adds 17 bytes, 1.7 MB in all, so the content stays under the 16 MiB read
             // from a stream and the depth of saved states is what gets tested. The matrices are
             // identities and leave the image's size alone.
             for (int i = 0; i < 100000; ++i) content += "q 1 0 0 1 0 0 cm\n";
             pdf.AddPage("<< /XObject << /Im0 " + std::to_string(image) + " 0 R >> >>",
                         content + "64 0 0 8 0 0 cm /Im0 Do", 64, 8);
             return pdf.Build();
         },
         0, ""},
        {"an inline image of a billion rows",
         [](const ToolDir&) {
             PdfBuilder pdf;
             pdf.AddPage("<< >>", "BI /W 64 /H 1000000000 /IM true /F /CCF /DP << /K -1 /Columns 64 >> ID " +
                                      kFaxData + "\nEI",
                         64, 8);
             return pdf.Build();
         },
         1, "an image of 64 x 1000000000 pixels is too large"},
        {"encrypted with a password not given",
         [&](const ToolDir& dir) {
             // Both files go into the case's directory, and the locked one's bytes are returned to
             // be written again as hostile.pdf. Its user password is "secret", which the run below
             // does not pass.
             const std::string plain = dir.Put("plain.pdf", Vec(good)), locked = dir.File("locked.pdf");
             RunCommand("qpdf --encrypt secret owner 256 -- " + Q(plain) + " " + Q(locked));
             return Str(ReadFileBytes(locked));
         },
         1, "the PDF is encrypted and needs a password; give it with --password"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that an out001.pbm written by one case cannot be
        // mistaken for the output of the next.
        ToolDir dir;
        const std::string file = dir.Put("hostile.pdf", Vec(c.make(dir)));
        const auto start = std::chrono::steady_clock::now();
        const Outcome run = dir.Run("decode " + Q(file) + " " + Q(dir.File("out%03d.pbm")));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        EXPECT_LT(seconds, 30.0);
        // Every line has to carry the program's and the file's name. Anything else on standard
        // error, such as a sanitizer's report, fails here even if the exit code happens to fit.
        for (const std::string& line : Lines(run.err)) EXPECT_TRUE(Has(line, "rawfax: " + file + ": ")) << line;
        // Repeated trouble has to be summed up: the case of a hundred pages may not print a line
        // for each of them.
        EXPECT_LE(Lines(run.err).size(), 12u) << run.err;
        if (c.exitCode != 0) {
            EXPECT_FALSE(FileExists(dir.File("out001.pbm")));
        }
        // info reads every page too, and ends as well.
        const Outcome info = dir.Run("info " + Q(file));
        // Either code will do, since info may describe a file that decode refuses.
        EXPECT_TRUE(info.exitCode == 0 || info.exitCode == 1) << info.err;
    }
    // The largest child's peak: the tool's, well under the machine.
    struct rusage usage;
    // RUSAGE_CHILDREN covers the children this process has waited for, so qpdf and the children of
    // tests run earlier in the same process count too.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    // Linux gives ru_maxrss in KiB, so the bound is 1536 x 1024 KiB, or 1.5 GiB.
    EXPECT_LT(usage.ru_maxrss, 1536 * 1024) << "KiB";
}

}  // namespace
}  // namespace rawfax::test
