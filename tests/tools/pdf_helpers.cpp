/*
 * Makes PDF test inputs and fetches reference images from outside tools. PdfBuilder gathers
 * numbered object bodies, and Build turns them into a file by adding the page tree, catalog,
 * cross-reference table and trailer; the encoders prepare stream data for its filters. The other
 * helpers run Ghostscript, poppler, netpbm or rawfax through the shell and read back what they
 * write. Those that leave files in the ToolDir use fixed names and delete the results after
 * reading, so two such calls must not overlap in one directory.
 */
#include "tests/tools/pdf_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace rawfax::test {

// The shell only looks the command up and does not run it; quoting keeps the name one word.
bool HavePeer(const std::string& command) {
    return RunCommand("command -v " + ShellQuote(command) + " >/dev/null 2>&1").exitCode == 0;
}

// The number is the size after the push, so the first object is 1, as object 0 heads the free
// list. The null body keeps a number that is never Set a valid object, and reserving early lets
// objects refer to each other in a circle.
int PdfBuilder::Reserve() {
    objects_.emplace_back("null");
    return static_cast<int>(objects_.size());
}

// The number must come from Reserve or Add: it is used as an index, less one, without a check.
void PdfBuilder::Set(int number, const std::string& body) { objects_[static_cast<size_t>(number - 1)] = body; }

int PdfBuilder::Add(const std::string& body) {
    const int n = Reserve();
    Set(n, body);
    return n;
}

// The last ">>" closes the outermost dictionary, so /Length lands there even when dict holds
// nested ones. It counts data alone, not the newline added before endstream.
void PdfBuilder::SetStream(int number, const std::string& dict, const std::string& data) {
    std::string d = dict;
    const size_t close = d.rfind(">>");
    d.insert(close == std::string::npos ? d.size() : close, " /Length " + std::to_string(data.size()) + " ");
    Set(number, d + "\nstream\n" + data + "\nendstream");
}

int PdfBuilder::AddStream(const std::string& dict, const std::string& data) {
    const int n = Reserve();
    SetStream(n, dict, data);
    return n;
}

// The content stream is added first because the page names its number. The order of AddPage and
// AddRawPage calls becomes the page order, through pages_.
int PdfBuilder::AddPage(const std::string& resources, const std::string& content, double width, double height,
                        const std::string& extra) {
    const int contents = AddStream("<< >>", content);
    char box[128];
    // Fixed notation is needed, as PDF numbers have no exponent form.
    std::snprintf(box, sizeof box, "[0 0 %.6f %.6f]", width, height);
    const int page = Add("<< /Type /Page /MediaBox " + std::string(box) + " /Resources " + resources +
                         " /Contents " + std::to_string(contents) + " 0 R " + extra + " >>");
    pages_.push_back(page);
    return page;
}

// The body must contain ">>": Build inserts /Parent before the last one, and the insert throws if
// there is none.
int PdfBuilder::AddRawPage(const std::string& body) {
    const int page = Add(body);
    pages_.push_back(page);
    return page;
}

// Call this once per builder, after the last page. It edits the page bodies in place and appends
// two objects, so a second call would give each page another /Parent. The page tree's number is
// reserved first because the pages need it before its /Kids list is complete.
std::string PdfBuilder::Build(const std::string& trailerExtra) {
    const int pagesObject = Reserve();
    std::string kids;
    for (int p : pages_) {
        kids += std::to_string(p) + " 0 R ";
        // Each page names its parent.
        std::string& body = objects_[static_cast<size_t>(p - 1)];
        body.insert(body.rfind(">>"), "/Parent " + std::to_string(pagesObject) + " 0 R ");
    }
    Set(pagesObject, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) + " >>");
    const int root = Add("<< /Type /Catalog /Pages " + std::to_string(pagesObject) + " 0 R >>");
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects_.size(); ++i) {
        // Taken before the object is written, since a table entry must point at the first digit of
        // "N 0 obj".
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // The count is one more than the objects because entry 0, the head of the free list, is
    // included.
    out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes, the space before the newline included, because
        // readers find entry n by multiplying.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + std::to_string(root) + " 0 R " +
           trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string Str(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> Vec(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string HexEncode(const std::string& data) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        // Breaks the line after 32 bytes, or 64 digits; the decoder skips white space.
        if (i % 32 == 31) out += '\n';
    }
    return out + ">";
}

// Each four bytes, read as a big-endian number, become five base-85 digits counted from '!'. A
// short last group is padded with zeros and cut to one digit more than its bytes: "A" is
// 0x41000000, whose first digits 20 and 75 give "5l".
std::string Ascii85Encode(const std::string& data) {
    std::string out;
    for (size_t i = 0; i < data.size(); i += 4) {
        const size_t n = std::min<size_t>(4, data.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
        // The short form stands for four whole zero bytes, so a shorter group of zeros must be
        // spelled out or it would decode too long.
        if (v == 0 && n == 4) {
            out += 'z';
            continue;
        }
        char digits[5];
        // The remainders come lowest digit first, so the array is filled from its end.
        for (int k = 4; k >= 0; --k) {
            digits[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(digits, n + 1);
    }
    return out + "~>";
}

namespace {

// The checksum that ends a zlib stream. Reducing both sums at every byte keeps them within 16
// bits; "a" (97) gives 98 in each half, 0x00620062, and empty data gives 1.
uint32_t Adler32(const std::string& data) {
    uint32_t a = 1, b = 0;
    for (char c : data) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void BigEndian32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

// Bits into bytes, least significant first, as deflate packs them.
struct DeflateBits {
    std::string out;
    // Holds the bits not yet in out. Between calls count is 0 to 7, since a full byte moves out at
    // once.
    uint32_t buffer = 0;
    int count = 0;
    void Put(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            buffer |= ((value >> i) & 1u) << count;
            if (++count == 8) {
                out += static_cast<char>(buffer);
                buffer = 0;
                count = 0;
            }
        }
    }
    // Huffman codes go most significant bit first.
    void PutCode(uint32_t code, int bits) {
        for (int i = bits - 1; i >= 0; --i) Put((code >> i) & 1u, 1);
    }
    // Fills the last byte up with zero bits, and adds nothing when the bits already end on a byte.
    void Flush() {
        if (count != 0) out += static_cast<char>(buffer);
        buffer = 0;
        count = 0;
    }
};

}  // namespace

std::string ZlibStored(const std::string& data) {
    std::string out = "\x78\x01";
    size_t at = 0;
    // The body runs at least once, so empty data still gets a final block. 70000 bytes make two
    // blocks, of 65535 (the most a 16-bit length holds) and 4465.
    do {
        const size_t n = std::min<size_t>(65535, data.size() - at);
        const bool last = at + n == data.size();
        // The final flag and the block type take three bits, padded to a byte. Stored blocks end
        // on byte boundaries, so this is always a whole byte.
        out += static_cast<char>(last ? 1 : 0);
        // The length goes low byte first, then its complement: 5 is written 05 00 FA FF.
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out.append(data, at, n);
        at += n;
    } while (at < data.size());
    BigEndian32(out, Adler32(data));
    return out;
}

// Writes one literal, then matches that copy the byte before them, 13 bits for each 258 bytes. The
// remainder is spelled out in literals: a count of 1000 takes one literal, 3 matches (774 bytes)
// and 225 more literals. The count must be at least 1, as count - 1 is unsigned.
std::string ZlibRepeated(char byte, uint64_t count) {
    DeflateBits bits;
    bits.out = "\x78\x01";
    bits.Put(1, 1);  // the last block
    bits.Put(1, 2);  // fixed codes
    const auto literal = static_cast<unsigned char>(byte);
    // Literals 0-143 are 8-bit codes from 0x30.
    const auto putLiteral = [&]() {
        if (literal < 144)
            bits.PutCode(0x30 + literal, 8);
        else
            bits.PutCode(0x190 + (literal - 144), 9);
    };
    putLiteral();
    uint64_t left = count - 1;
    while (left >= 258) {
        // The fixed codes for 280 to 287 start at 0xC0, so 285 is 0xC0 + 5, and it takes no extra
        // bits.
        bits.PutCode(0xC5, 8);  // length 258: code 285
        bits.PutCode(0, 5);     // distance 1
        left -= 258;
    }
    while (left-- > 0) putLiteral();
    bits.PutCode(0, 7);  // end of block
    bits.Flush();
    BigEndian32(bits.out, 0);  // no reader gets this far
    return bits.out;
}

// The result has the size asked for, and whatever lies past the right or bottom edge stays white.
// x and y must not be negative, as only the upper bounds are tested.
Image Crop(const Image& image, int32_t x, int32_t y, int32_t width, int32_t height) {
    Image out;
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<size_t>(out.bytesPerRow()) * height, 0);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            const int32_t sx = x + c, sy = y + r;
            if (sx >= image.width || sy >= image.height) continue;
            if (image.pixels[static_cast<size_t>(sy) * image.bytesPerRow() + sx / 8] & (0x80 >> (sx % 8)))
                out.pixels[static_cast<size_t>(r) * out.bytesPerRow() + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
        }
    return out;
}

std::string Raster(const Image& image) { return Str(image.pixels); }

std::vector<uint8_t> GsEncode(const ToolDir& dir, const Image& image, const std::string& params) {
    const std::string raw = dir.Put("gs-in.raw", image.pixels);
    const std::string out = dir.File("gs-out.ccitt");
    // The parameters arrive as a string that the script executes to get a dictionary. The loop
    // writes each buffer before testing for the end of the file, so the last, partly filled one is
    // kept.
    const std::string script = dir.Put(
        "encode.ps", Vec("/in InFile (r) file def\n"
                         "/out OutFile (w) file Params cvx exec /CCITTFaxEncode filter def\n"
                         "/buf 65536 string def\n"
                         "{ in buf readstring exch out exch writestring not { exit } if } loop\n"
                         "out closefile\n"));
    const std::string dict = "<< " + params + " /Columns " + std::to_string(image.width) + " /BlackIs1 true >>";
    // The script opens files named on the command line, which needs -dNOSAFER.
    const ToolRun run = RunCommand("gs -q -dNODISPLAY -dBATCH -dNOPAUSE -dNOSAFER -sInFile=" + Q(raw) +
                                   " -sOutFile=" + Q(out) + " -sParams=" + Q(dict) + " " + Q(script));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<uint8_t> coded = ReadFileBytes(out);
    // Removed so that a later call whose run fails cannot pick up this stream.
    std::remove(out.c_str());
    return coded;
}

Image GsRender(const ToolDir& dir, const std::string& pdf, int xdpi, int ydpi, int page) {
    const std::string out = dir.File("gs-render.pbm");
    const ToolRun run = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r" + std::to_string(xdpi) + "x" +
                                   std::to_string(ydpi) + " -dFirstPage=" + std::to_string(page) +
                                   " -dLastPage=" + std::to_string(page) + " -o " + Q(out) + " " + Q(pdf));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    Image image = ReadPbmFile(out);
    std::remove(out.c_str());
    return image;
}

Image CairoRender(const ToolDir& dir, const std::string& pdf, int xdpi, int ydpi, int page, int32_t width,
                  int32_t height) {
    const std::string base = dir.File("cairo");
    // With -singlefile the output is named base.png, without a page number, which the next command
    // relies on.
    const ToolRun run = RunCommand("pdftocairo -png -gray -singlefile -rx " + std::to_string(xdpi) + " -ry " +
                                   std::to_string(ydpi) + " -f " + std::to_string(page) + " -l " +
                                   std::to_string(page) + " " + Q(pdf) + " " + Q(base) + " && pngtopam " +
                                   Q(base + ".png") + " 2>/dev/null | pamthreshold -simple -threshold 0.5 " +
                                   "2>/dev/null | pamtopnm >" + Q(base + ".pbm"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    Image image = ReadPbmFile(base + ".pbm");
    std::remove((base + ".png").c_str());
    std::remove((base + ".pbm").c_str());
    // Fixes the size, so that a page the renderer rounds to other dimensions can still be
    // compared.
    return Crop(image, 0, 0, width, height);
}

std::vector<Image> PdfimagesImages(const ToolDir& dir, const std::string& pdf) {
    const std::string root = dir.File("pdfimages");
    const ToolRun run = RunCommand("pdfimages " + Q(pdf) + " " + Q(root));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<Image> images;
    // Counts from 000 to the first missing name. pdfimages numbers all images in one series, so
    // one saved as .ppm or .pgm ends the list.
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "-%03d.pbm", i);
        if (!FileExists(root + name)) break;
        images.push_back(ReadPbmFile(root + name));
        std::remove((root + name).c_str());
    }
    return images;
}

std::vector<std::string> PdfimagesList(const std::string& pdf) {
    std::vector<std::string> lines = Lines(RunCommand("pdfimages -list " + Q(pdf) + " 2>/dev/null").output);
    // Shorter output has no full heading, so it is returned as it is.
    if (lines.size() >= 2) lines.erase(lines.begin(), lines.begin() + 2);
    return lines;
}

// A failed run is not a test failure here: it gives no pages, and the caller can inspect it
// through outcome. rawfax fills in the %03d itself, counting from 1.
std::vector<Image> RawfaxPages(const ToolDir& dir, const std::string& pdf, const std::string& options,
                               Outcome* outcome) {
    const Outcome run = dir.Run("decode " + options + " " + Q(pdf) + " " + Q(dir.File("rawfax-%03d.pbm")));
    if (outcome != nullptr) *outcome = run;
    std::vector<Image> pages;
    if (run.exitCode != 0) return pages;
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "rawfax-%03d.pbm", i);
        if (!FileExists(dir.File(name))) break;
        pages.push_back(ReadPbmFile(dir.File(name)));
        std::remove(dir.File(name).c_str());
    }
    return pages;
}

// tifftopnm writes the pages one after another to the pipe, and pnmsplit cuts them into files
// numbered from 0 without padding.
std::vector<Image> TiffPages(const ToolDir& dir, const std::string& tiff) {
    const ToolRun run = RunCommand("tifftopnm " + Q(tiff) + " 2>/dev/null | pnmsplit - " +
                                   Q(dir.File("tiffpage-%d.pbm")) + " 2>/dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<Image> pages;
    for (int i = 0; FileExists(dir.File("tiffpage-" + std::to_string(i) + ".pbm")); ++i) {
        const std::string name = dir.File("tiffpage-" + std::to_string(i) + ".pbm");
        pages.push_back(ReadPbmFile(name));
        std::remove(name.c_str());
    }
    return pages;
}

std::string OneImagePdf(const std::string& imageDict, const std::vector<uint8_t>& data, double width,
                        double height) {
    PdfBuilder pdf;
    const int image = pdf.AddStream("<< /Type /XObject /Subtype /Image " + imageDict + " >>", Str(data));
    char content[128];
    // An image is drawn in a unit square, so this matrix stretches it over the whole page.
    std::snprintf(content, sizeof content, "q %.6f 0 0 %.6f 0 0 cm /Im0 Do Q", width, height);
    pdf.AddPage("<< /XObject << /Im0 " + std::to_string(image) + " 0 R >> >>", content, width, height);
    return pdf.Build();
}

}  // namespace rawfax::test
