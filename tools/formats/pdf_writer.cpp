/*
 * Builds a PDF in memory with one page per fax image and writes it out in one go. All calls on a
 * writer work on the same qpdf document in its State: AddPage hangs an image, a content stream and
 * a page dictionary on it, SetInfo keeps the descriptive texts, and Write adds these as Info and
 * XMP before serialising everything. The pages therefore have to be added before Write. Exceptions
 * from qpdf become an error text and false, except running out of memory, which goes on to the
 * caller.
 */
#include "tools/formats/pdf_writer.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstring>
#include <new>

#ifndef RAWFAX_TOOL_VERSION
// Used when the build defines no version; the Producer then reads "rawfax ?".
#define RAWFAX_TOOL_VERSION "?"
#endif

namespace rawfax::tool {

// A point is 1/72 inch, so 1728 pixels at 204 dpi come to 609.882353 points. A resolution that is
// not above zero counts one pixel as one point.
double PdfPagePoints(uint32_t pixels, double dotsPerInch) {
    return dotsPerInch > 0 ? static_cast<double>(pixels) * 72.0 / dotsPerInch : static_cast<double>(pixels);
}

namespace {

// Six decimals: a reader gets the resolution back to a millionth.
std::string Number(double v) {
    // PDF numbers have no exponent form, hence the fixed notation.
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The point stops the loop above, so zeros of the whole part survive: "610.000000" becomes
    // "610." there and "610" here.
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// TIFF's ASCII tags may hold Latin-1: as UTF-8, whatever they hold.
std::string Utf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // The cast matters: where char is signed, a byte from 0x80 up would be negative and the
        // shifts below would go wrong.
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length is checked against the end first, so the loop over the continuation bytes
        // cannot read past the text.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
        if (valid && c != 0) {
            out.append(text, i, length);
            i += length;
        } else {
            if (c != 0) {
                // A byte that starts no valid sequence is taken as Latin-1 and becomes two bytes:
                // 0xE9 gives 0xC3 0xA9. Only this one byte is consumed, so the next one is tried
                // afresh. A NUL is dropped.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            ++i;
        }
    }
    return out;
}

// Expects UTF-8, whose bytes from 0x80 up pass unchanged. Control characters other than newline
// and tab are dropped, since XML 1.0 forbids nearly all of them even when escaped.
std::string Xml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') out += c;
        }
    }
    return out;
}

// "2026:12:23 23:23:35" as digits, or empty when it is not that.
std::string DateDigits(const std::string& tiff) {
    // A 'd' stands for a digit, anything else for itself. The example above gives
    // "20261223232335", fourteen digits at fixed places, which Write relies on when it cuts the
    // date up. Text after the nineteenth character is ignored.
    static const char kShape[] = "dddd:dd:dd dd:dd:dd";
    if (tiff.size() < sizeof kShape - 1) return "";
    std::string digits;
    for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
        if (kShape[i] == 'd') {
            if (tiff[i] < '0' || tiff[i] > '9') return "";
            digits += tiff[i];
        } else if (tiff[i] != kShape[i]) {
            return "";
        }
    }
    return digits;
}

}  // namespace

struct PdfFaxWriter::State {
    QPDF qpdf;
    size_t pages = 0;
    PdfDocumentInfo info;
    // An emptyPDF has the catalog and page tree that addPage and Write need.
    State() { qpdf.emptyPDF(); }
};

PdfFaxWriter::PdfFaxWriter() : state_(std::make_unique<State>()) {}
PdfFaxWriter::~PdfFaxWriter() = default;

size_t PdfFaxWriter::pages() const { return state_->pages; }

void PdfFaxWriter::SetInfo(const PdfDocumentInfo& info) {
    // An empty Info leaves the place open for a later call. Once one with any text is kept, later
    // ones are ignored whole, not merged field by field.
    if (state_->info.empty()) state_->info = info;
}

bool PdfFaxWriter::AddPage(PdfFaxPage& page, std::string& error) {
    QPDF& qpdf = state_->qpdf;
    try {
        auto data = std::make_shared<Buffer>(page.coded.size());
        // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
        if (!page.coded.empty()) std::memcpy(data->getBuffer(), page.coded.data(), page.coded.size());
        // Swapping with a temporary frees the memory at once, where clear() would keep the
        // capacity, so a page's data is not held twice. The caller's page has lost its data from
        // here on, even if a later step fails.
        std::vector<uint8_t>().swap(page.coded);
        QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
        parms.replaceKey("/K", QPDFObjectHandle::newInteger(page.k));
        parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(page.width));
        parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(page.height));
        // Only what differs from PDF's defaults.
        if (page.endOfLine) parms.replaceKey("/EndOfLine", QPDFObjectHandle::newBool(true));
        if (page.encodedByteAlign) parms.replaceKey("/EncodedByteAlign", QPDFObjectHandle::newBool(true));
        if (!page.endOfBlock) parms.replaceKey("/EndOfBlock", QPDFObjectHandle::newBool(false));
        if (page.blackIs1) parms.replaceKey("/BlackIs1", QPDFObjectHandle::newBool(true));

        // PDF streams have to be indirect objects, so the stream is made as one belonging to this
        // document.
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&qpdf);
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(page.width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(page.height));
        // One-bit DeviceGray shows 0 as black, which is what CCITTFaxDecode gives for black runs
        // unless BlackIs1 is true.
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
        // The bytes are handed over as already coded: the filter and its parameters describe them
        // and cause no encoding here.
        image.replaceStreamData(data, QPDFObjectHandle::newName("/CCITTFaxDecode"), parms);

        const double width = PdfPagePoints(page.width, page.xResolution);
        const double height = PdfPagePoints(page.height, page.yResolution);
        // An image fills the unit square, so the matrix scales it to the page size in points. A
        // page of 1728 by 1143 pixels at 204 by 98 dpi is drawn 609.882353 wide and 839.755102
        // high. The name Im0 must match the key in the resources below.
        const std::string drawing = "q " + Number(width) + " 0 0 " + Number(height) + " 0 0 cm /Im0 Do Q\n";
        QPDFObjectHandle contents = QPDFObjectHandle::newStream(&qpdf, drawing);
        QPDFObjectHandle box = QPDFObjectHandle::newArray();
        // The box is parsed from the same text as the matrix uses, so the page edge and the image
        // edge agree to the last digit.
        for (double v : {0.0, 0.0, width, height}) box.appendItem(QPDFObjectHandle::parse(Number(v)));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle pageDict = QPDFObjectHandle::newDictionary();
        pageDict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        pageDict.replaceKey("/MediaBox", box);
        pageDict.replaceKey("/Resources", resources);
        pageDict.replaceKey("/Contents", contents);
        // The false appends the page at the end, which keeps the pages in the order of the calls.
        QPDFPageDocumentHelper(qpdf).addPage(QPDFPageObjectHelper(qpdf.makeIndirectObject(pageDict)), false);
    } catch (const std::bad_alloc&) {
        // bad_alloc is a std::exception too, so its handler has to come first.
        throw;
    } catch (const std::exception& e) {
        error = std::string("cannot make the PDF page (qpdf: ") + e.what() + ")";
        return false;
    }
    // Reached only when the page is in the document, so failed pages are not counted.
    ++state_->pages;
    return true;
}

bool PdfFaxWriter::Write(std::FILE* out, std::string& error) {
    QPDF& qpdf = state_->qpdf;
    const PdfDocumentInfo& info = state_->info;
    try {
        // Info, and the same in XMP metadata, as PDF/A asks.
        const std::string producer = std::string("rawfax ") + RAWFAX_TOOL_VERSION;
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        // Empty values get no key at all.
        const auto text = [&](const char* key, const std::string& value) {
            if (!value.empty()) dict.replaceKey(key, QPDFObjectHandle::newUnicodeString(Utf8(value)));
        };
        text("/Title", info.title);
        text("/Subject", info.subject);
        text("/Author", info.author);
        text("/Creator", info.creator);
        text("/Producer", producer);
        const std::string date = DateDigits(info.created);
        if (!date.empty()) dict.replaceKey("/CreationDate", QPDFObjectHandle::newString("D:" + date));
        qpdf.getTrailer().replaceKey("/Info", qpdf.makeIndirectObject(dict));

        std::string xmp =
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
            "<dc:format>application/pdf</dc:format>\n";
        // XMP holds title and description as alternatives by language, hence Alt with a default
        // entry, while the authors are an ordered list, hence Seq below.
        const auto alt = [&](const char* tag, const std::string& value) {
            if (!value.empty())
                xmp += std::string("<") + tag + "><rdf:Alt><rdf:li xml:lang=\"x-default\">" + Xml(Utf8(value)) +
                       "</rdf:li></rdf:Alt></" + tag + ">\n";
        };
        alt("dc:title", info.title);
        alt("dc:description", info.subject);
        if (!info.author.empty())
            xmp += "<dc:creator><rdf:Seq><rdf:li>" + Xml(Utf8(info.author)) + "</rdf:li></rdf:Seq></dc:creator>\n";
        if (!info.creator.empty()) xmp += "<xmp:CreatorTool>" + Xml(Utf8(info.creator)) + "</xmp:CreatorTool>\n";
        // The fourteen digits become ISO 8601, as in 2026-12-23T23:23:35, without a time zone
        // because the TIFF tag has none.
        if (!date.empty())
            xmp += "<xmp:CreateDate>" + date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + "T" +
                   date.substr(8, 2) + ":" + date.substr(10, 2) + ":" + date.substr(12, 2) + "</xmp:CreateDate>\n";
        xmp += "<pdf:Producer>" + Xml(producer) + "</pdf:Producer>\n"
               "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
        QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&qpdf, xmp);
        metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        qpdf.getRoot().replaceKey("/Metadata", metadata);

        QPDFWriter writer(qpdf);
        // The text names the output in qpdf's messages; the false leaves closing the file to the
        // caller.
        writer.setOutputFile("the PDF output", out, false);
        // The file's ID is derived from its content instead of the time, so equal input gives
        // equal bytes.
        writer.setDeterministicID(true);
        // The coded data goes out as it came in, and nothing is compressed
        // (the metadata stays readable, as PDF/A wants).
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        // Object streams came with PDF 1.5, later than the version asked for below.
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setMinimumPDFVersion("1.4");
        writer.write();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        error = std::string("cannot write the PDF (qpdf: ") + e.what() + ")";
        return false;
    }
    // The stream's error flag stays set, so a failure in an earlier write to it is reported here
    // too.
    if (std::ferror(out)) {
        error = "cannot write the PDF";
        return false;
    }
    return true;
}

}  // namespace rawfax::tool
