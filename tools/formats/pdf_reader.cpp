/*
 * Opens a PDF through qpdf, walks each page's content for the images it draws, and tells what each
 * image is, how large it sits on the page and, when CCITTFaxDecode is its last filter, its coded
 * bytes. ReadPage makes one PageWalk, which the Walkers of the page and of the forms it draws
 * share; their Do and EI operators lead through Describe to Add. The Budget belongs to the
 * document and only shrinks, so what a page yields can depend on the pages read before it. Open
 * has to succeed before pages are read, and warnings pile up until they are taken.
 */
#include "tools/formats/pdf_reader.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>

#include "rawfax/rawfax.h"
#include "tools/common/names.h"
#include "tools/common/messages.h"

namespace rawfax::tool {

// The marker may start anywhere as long as its five bytes lie within the first 1024, so a file
// with other bytes ahead of its header still counts. Offset 1019 is the last that can match.
bool LooksLikePdf(const uint8_t* data, size_t size) {
    static const char kMagic[] = "%PDF-";
    const size_t within = std::min<size_t>(size, 1024);
    if (within < 5) return false;
    for (size_t i = 0; i + 5 <= within; ++i)
        if (std::memcmp(data + i, kMagic, 5) == 0) return true;
    return false;
}

// A file is opened and closed here on its own, so no read position is left behind. One that cannot
// be opened is just not a PDF; saying why is left to the later open.
bool LooksLikePdf(const InputFile& in) {
    if (in.inMemory()) return LooksLikePdf(in.bytes().data(), in.bytes().size());
    std::FILE* f = std::fopen(in.path().c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t head[1024];
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return LooksLikePdf(head, got);
}

namespace {

// Bounds on the walk of a page: a fax page's content is a few dozen bytes,
// its image one stream; these are far past any honest page and keep a
// hostile one to seconds and a few hundred MiB.
constexpr size_t kMaxStreamBytes = size_t{16} << 20;    // one content stream, decoded
constexpr uint64_t kMaxPageContent = uint64_t{64} << 20;  // all content a page's walk reads
constexpr size_t kMaxCodedBytes = size_t{64} << 20;     // one image's coded data
// Form recurses through qpdf's parser, so this bounds the call stack as well as the walk. With the
// page at depth 0 and forms at 1 to 28, at most 29 scratch streams are made.
constexpr size_t kMaxFormDepth = 28;
constexpr uint32_t kMaxFormsPerPage = 4096;
constexpr uint32_t kMaxImagesPerPage = 10000;
// Counted for each Walker, since a form starts with an empty stack of its own.
constexpr size_t kMaxSavedStates = 4096;
constexpr size_t kMaxOperands = 1024;
// Further warnings of the page's walk are dropped without a word; qpdf's own do not count here.
constexpr size_t kMaxWarningsPerPage = 8;
// All that a document's streams may expand to, content and images: 64
// times the file's size, and at least 1 GiB. A file of deflate bombs
// ends there.
constexpr uint64_t kExpansion = 64;
// The floor holds for files under 16 MiB, as 64 times 16 MiB is 1 GiB. A file of 20 MiB gets 1280
// MiB.
constexpr uint64_t kMinDocumentBytes = uint64_t{1} << 30;
constexpr uint64_t kMaxPageCoded = uint64_t{256} << 20;  // all images' coded data a page holds at once
constexpr uint32_t kMaxFormsPerDocument = 262144;

// What a document's walk may still spend, and the streams it parses
// through (one a depth of forms, and one for filter chains), made once:
// qpdf keeps every stream made until the document closes.
struct Budget {
    // Stays at the floor until the file's size is known, and for good when the size cannot be had.
    uint64_t bytesLeft = kMinDocumentBytes;
    uint32_t formsLeft = kMaxFormsPerDocument;
    bool formsSaid = false;
    // Indexed by form depth. A form is walked while its caller's stream is still being parsed, so
    // the two cannot share one.
    std::vector<QPDFObjectHandle> scratch;
    QPDFObjectHandle chain;
};

// CollectQpdfWarnings looks for this text to drop warnings that come from a limit, so the words
// must not occur in a real qpdf message.
const char kLimitMessage[] = "rawfax: limit reached";

// Keeps what is written, up to a limit past which it throws (which stops
// qpdf's decoding of the stream).
class LimitedBuffer : public Pipeline {
public:
    // With no next pipeline this is the end of the chain: the bytes stay here for the caller to
    // take.
    explicit LimitedBuffer(size_t limit) : Pipeline("rawfax limited buffer", nullptr), limit_(limit) {}
    void write(unsigned char const* data, size_t length) override {
        // Compared by subtraction, since adding a huge length to the size could wrap. Writes never
        // take bytes_ past limit_, so the difference does not go below 0. With a limit of 10 and 8
        // bytes held, a write of 5 keeps 2 and throws.
        if (exceeded_ || length > limit_ - bytes_.size()) {
            // What fits is kept: a page's content is walked as far as it goes.
            if (!exceeded_) bytes_.append(reinterpret_cast<const char*>(data), limit_ - bytes_.size());
            // Set before the throw, so a caller can still ask exceeded() when qpdf has swallowed
            // the exception.
            exceeded_ = true;
            throw std::length_error(kLimitMessage);
        }
        bytes_.append(reinterpret_cast<const char*>(data), length);
    }
    // Does nothing, so that several streams can be piped in turn into one buffer, each finishing
    // it, as ReadPage does.
    void finish() override {}
    bool exceeded() const { return exceeded_; }
    std::string& bytes() { return bytes_; }

private:
    size_t limit_;
    std::string bytes_;
    bool exceeded_ = false;
};

std::string MiB(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

bool IsName(QPDFObjectHandle o, const char* name) { return o.isName() && o.getName() == name; }

// A number as an integer, when it is one (1728 and 1728.0 alike).
bool IntegerOf(QPDFObjectHandle o, int64_t& value) {
    // On false, value is left as it was; callers rely on this to keep the default they set before
    // the call.
    if (o.isInteger()) {
        value = o.getIntValue();
        return true;
    }
    if (o.isReal()) {
        const double d = o.getNumericValue();
        // 9e18 lies just under 2^63 (about 9.22e18), past which llround has no valid result.
        // Nearer values are rounded, so 1727.6 reads as 1728.
        if (!std::isfinite(d) || std::fabs(d) > 9e18) return false;
        value = static_cast<int64_t>(std::llround(d));
        return true;
    }
    return false;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); }

// Inline images' abbreviations (PDF 32000-1, tables 93 and 94).
std::string ExpandKey(const std::string& key) {
    static const std::map<std::string, std::string> kKeys = {
        {"/BPC", "/BitsPerComponent"}, {"/CS", "/ColorSpace"}, {"/D", "/Decode"}, {"/DP", "/DecodeParms"},
        {"/F", "/Filter"},             {"/H", "/Height"},      {"/IM", "/ImageMask"}, {"/I", "/Interpolate"},
        {"/W", "/Width"},              {"/L", "/Length"},
    };
    // A key without an entry comes back unchanged, so dictionaries that use the full names, or mix
    // both, work too.
    const auto it = kKeys.find(key);
    return it == kKeys.end() ? key : it->second;
}

std::string ExpandName(const std::string& name) {
    // Apart from the keys' table because the same short form differs by place: /I is Interpolate
    // as a key and Indexed as a value.
    static const std::map<std::string, std::string> kNames = {
        {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"}, {"/Fl", "/FlateDecode"},
        {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"}, {"/DCT", "/DCTDecode"}, {"/G", "/DeviceGray"},
        {"/RGB", "/DeviceRGB"},      {"/CMYK", "/DeviceCMYK"},   {"/I", "/Indexed"},
    };
    const auto it = kNames.find(name);
    return it == kNames.end() ? name : it->second;
}

// Arrays are rebuilt item by item, so the original object is not altered: [/I /RGB 1 <...>]
// becomes [/Indexed /DeviceRGB 1 <...>]. Numbers and strings pass through.
QPDFObjectHandle ExpandValue(QPDFObjectHandle value) {
    if (value.isName()) return QPDFObjectHandle::newName(ExpandName(value.getName()));
    if (value.isArray()) {
        QPDFObjectHandle out = QPDFObjectHandle::newArray();
        const int n = value.getArrayNItems();
        for (int i = 0; i < n; ++i) out.appendItem(ExpandValue(value.getArrayItem(i)));
        return out;
    }
    return value;
}

// Expects the name without its slash. Null means there is no plainer word for it, and the caller
// then prints the filter's name alone.
const char* FilterKind(const std::string& filter) {
    if (filter == "DCTDecode") return "a JPEG";
    if (filter == "JBIG2Decode") return "JBIG2";
    if (filter == "JPXDecode") return "JPEG 2000";
    if (filter == "FlateDecode") return "Flate (zlib)";
    if (filter == "LZWDecode") return "LZW";
    if (filter == "RunLengthDecode") return "run-length";
    return nullptr;
}

// "page 3: qpdf: <its words>" and the like, from qpdf's warnings.
std::string QpdfWords(const QPDFExc& e) {
    // The detail leaves out the file name and offset that what() puts around it; what() is the
    // fallback when there is none.
    std::string words = e.getMessageDetail();
    if (words.empty()) words = e.what();
    return words;
}

// What the walk of one page shares between the page's Walker and those of its forms, which all
// hold it by reference. It lives for one ReadPage call, while the budget it points into goes on to
// the next page.
struct PageWalk {
    PageWalk(QPDF& q, uint32_t page, std::vector<PdfImage>& i, std::vector<std::string>& w, Budget& b)
        : qpdf(q), pageNumber(page), images(i), warnings(w), budget(b), documentLeft(b.bytesLeft) {}
    QPDF& qpdf;
    uint32_t pageNumber;
    double userUnit = 1;
    std::vector<PdfImage>& images;
    std::vector<std::string>& warnings;
    Budget& budget;
    uint64_t& documentLeft;  // of the document's budget
    // Decoded bytes of the page's own content and of its forms together, held against
    // kMaxPageContent.
    uint64_t contentBytes = 0;
    // Bytes of coded data the page's images keep, held against kMaxPageCoded. An image drawn again
    // adds nothing.
    uint64_t codedBytes = 0;
    uint32_t forms = 0;
    uint32_t inlineImages = 0;
    bool imageLimitSaid = false;
    bool formLimitSaid = false;
    // The forms being drawn right now, outermost first. It serves to find cycles, and its size is
    // the current depth.
    std::vector<QPDFObjGen> formStack;
    std::map<QPDFObjGen, PdfImage> described;  // an image drawn twice is read once

    void Warn(const std::string& what) {
        // State::Keep cuts this "page N: " prefix off again to recognise the same warning on
        // another page, so the two must agree on its form.
        if (warnings.size() < kMaxWarningsPerPage) warnings.push_back("page " + std::to_string(pageNumber) + ": " + what);
    }
};

// Runs one content stream: qpdf calls handleObject for each token, and of the graphics state only
// the matrix is tracked, as that is all an image's size needs. Every form gets a Walker of its
// own, starting from its caller's matrix.
class Walker : public QPDFObjectHandle::ParserCallbacks {
public:
    Walker(PageWalk& walk, QPDFObjectHandle resources, const QPDFMatrix& ctm, std::string where)
        : w_(walk), resources_(resources), ctm_(ctm), where_(std::move(where)) {}

    void handleObject(QPDFObjectHandle object) override {
        // Operands come before their operator in PDF, so they are gathered until one arrives and
        // cleared once it has run.
        if (object.isOperator()) {
            Operator(object.getOperatorValue());
            operands_.clear();
        } else if (object.isInlineImage()) {
            // The data comes as an object between ID and EI, so it is kept aside until EI
            // completes the image.
            inlineData_ = object.getInlineImageValue();
            haveInlineData_ = true;
        } else if (operands_.size() < kMaxOperands) {
            operands_.push_back(object);
        }
    }
    void handleEOF() override {}

    // Reads a content stream (a page's, or a form's) within the page's
    // budget and walks it.
    void Walk(const std::function<void(Pipeline*)>& pipe, const std::string& what);

private:
    bool Number(size_t i, double& v) {
        if (i >= operands_.size() || !operands_[i].isNumber()) return false;
        v = operands_[i].getNumericValue();
        return std::isfinite(v);
    }
    void Operator(const std::string& op);
    void Do(const std::string& name);
    void Form(QPDFObjectHandle form, const std::string& name);
    void Inline();
    void Add(PdfImage image);

    PageWalk& w_;
    QPDFObjectHandle resources_;
    QPDFMatrix ctm_;
    std::vector<QPDFMatrix> saved_;
    size_t unsaved_ = 0;  // q past the limit, whose Q are dropped too
    // Follows a name in warnings and image names to tell where it was drawn; empty for the page's
    // own content.
    std::string where_;
    std::vector<QPDFObjectHandle> operands_;
    bool inInline_ = false;
    std::vector<QPDFObjectHandle> inlinePairs_;
    std::string inlineData_;
    bool haveInlineData_ = false;
};

// What an image's dictionary says, and, for a CCITT one, its coded data.
PdfImage Describe(PageWalk& w, QPDFObjectHandle dict, QPDFObjectHandle resources,
                  const std::function<bool(LimitedBuffer&)>& raw, uint64_t storedBytes);

// Operators not named here fall through without effect, and one with bad operands is passed over,
// so a damaged stretch does not end the walk.
void Walker::Operator(const std::string& op) {
    if (op == "q") {
        if (saved_.size() < kMaxSavedStates)
            saved_.push_back(ctm_);
        else
            ++unsaved_;
    } else if (op == "Q") {
        // The innermost q are the ones not saved, so their Q come first and must not pop. After
        // 4098 q in a row, two Q only count down and the third restores a matrix.
        if (unsaved_ > 0) {
            --unsaved_;
        } else if (!saved_.empty()) {
            ctm_ = saved_.back();
            saved_.pop_back();
        }
    } else if (op == "cm") {
        double m[6];
        // All six are read before the matrix is touched, so a short or non-numeric cm leaves it
        // whole.
        for (size_t i = 0; i < 6; ++i)
            if (!Number(i, m[i])) return;
        // Successive matrices multiply: 72 0 0 72 0 0 cm and then 8.5 0 0 11 0 0 cm leave a at 612
        // and d at 792, which Add reads as a placement of 612 x 792 pt.
        ctm_.concat(QPDFMatrix(m[0], m[1], m[2], m[3], m[4], m[5]));
    } else if (op == "Do") {
        if (!operands_.empty() && operands_.back().isName()) Do(operands_.back().getName());
    } else if (op == "BI") {
        inInline_ = true;
        haveInlineData_ = false;
    } else if (op == "ID") {
        // Copied because handleObject clears operands_ as soon as this returns, while the pairs
        // are needed at EI.
        inlinePairs_ = operands_;
    } else if (op == "EI") {
        // An EI counts only after a BI and with data in between; otherwise the state is just
        // reset.
        if (inInline_ && haveInlineData_) Inline();
        inInline_ = false;
        haveInlineData_ = false;
        inlinePairs_.clear();
        inlineData_.clear();
    }
}

// Gives a described image what depends on this one drawing, its page, placed size and resolution,
// and puts it on the page's list. Describe's result can be reused because none of this is in it.
void Walker::Add(PdfImage image) {
    if (w_.images.size() >= kMaxImagesPerPage) {
        if (!w_.imageLimitSaid)
            w_.Warn("draws more than " + std::to_string(kMaxImagesPerPage) + " images; the rest are not read");
        w_.imageLimitSaid = true;
        return;
    }
    image.pdfPage = w_.pageNumber;
    const double uu = w_.userUnit;
    // An image fills the unit square, so its sides on the page are the lengths of (a, b) and (c,
    // d), whatever the rotation. The matrix 0 792 -612 0 gives a width of 792 and a height of 612,
    // still along the image's own axes. UserUnit then scales both to points.
    image.placedWidth = std::hypot(ctm_.a, ctm_.b) * uu;
    image.placedHeight = std::hypot(ctm_.c, ctm_.d) * uu;
    image.resolution = Resolution{};
    image.resolution.x = PdfPlacementResolution(image.width, image.placedWidth);
    image.resolution.y = PdfPlacementResolution(image.height, image.placedHeight);
    // An unknown result is reset whole, so that no leftover of the two calls goes on as if it
    // meant something.
    if (image.resolution.known())
        image.resolution.source = ResolutionSource::kPdfPlacement;
    else
        image.resolution = Resolution{};
    w_.images.push_back(std::move(image));
}

// Looks the name up in the resources of the page or form being walked. A form is followed at once,
// an image is described and added, and any other kind of XObject is ignored.
void Walker::Do(const std::string& name) {
    QPDFObjectHandle xobjects = resources_.isDictionary() ? resources_.getKey("/XObject") : QPDFObjectHandle::newNull();
    QPDFObjectHandle x = xobjects.isDictionary() ? xobjects.getKey(name) : QPDFObjectHandle::newNull();
    if (!x.isStream()) {
        w_.Warn("draws " + name + where_ + ", which its resources do not hold");
        return;
    }
    QPDFObjectHandle dict = x.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (IsName(subtype, "/Form")) {
        Form(x, name);
        return;
    }
    if (!IsName(subtype, "/Image")) return;
    // With the list full, an empty image is passed just so that Add gives its warning; the image's
    // data is not read and costs no budget.
    if (w_.images.size() >= kMaxImagesPerPage) return Add(PdfImage{});
    const QPDFObjGen og = x.getObjGen();
    auto known = w_.described.find(og);
    if (known == w_.described.end()) {
        int64_t length = 0;
        // Stays 0 when /Length is absent or not a number; Describe then puts the count of coded
        // bytes in its place.
        IntegerOf(dict.getKey("/Length"), length);
        PdfImage image = Describe(
            w_, dict, resources_,
            [&](LimitedBuffer& into) {
                bool attempted = false;
                // qpdf_dl_none leaves all filters in place. Describe undoes those before
                // CCITTFaxDecode itself, with its own limit on the result.
                return x.pipeStreamData(&into, &attempted, 0, qpdf_dl_none, true, false);
            },
            static_cast<uint64_t>(std::max<int64_t>(0, length)));
        // The cached copy holds no name or placement, as those differ between drawings.
        known = w_.described.emplace(og, std::move(image)).first;
    }
    // A copy, since each drawing sets its own name. The coded bytes sit behind a shared pointer,
    // so they are not duplicated.
    PdfImage image = known->second;
    image.name = "image " + name + where_;
    Add(std::move(image));
}

// Walks a form as if its content stood in the caller's, after checks for cycles, depth and the
// page's and document's counts. Each check warns and leaves the form out, and the caller's stream
// goes on after it.
void Walker::Form(QPDFObjectHandle form, const std::string& name) {
    const QPDFObjGen og = form.getObjGen();
    // Tested before the depth, so a form that draws itself is reported as a cycle and not as deep
    // nesting. A form drawn twice side by side is no cycle, as it has left the stack by then.
    if (std::find(w_.formStack.begin(), w_.formStack.end(), og) != w_.formStack.end()) {
        w_.Warn("form " + name + where_ + " draws itself (a cycle of forms); it is not followed again");
        return;
    }
    if (w_.formStack.size() >= kMaxFormDepth) {
        w_.Warn("forms are nested more than " + std::to_string(kMaxFormDepth) + " deep; form " + name +
                where_ + " is not followed");
        return;
    }
    if (++w_.forms > kMaxFormsPerPage) {
        if (!w_.formLimitSaid)
            w_.Warn("draws more than " + std::to_string(kMaxFormsPerPage) + " forms; the rest are not followed");
        w_.formLimitSaid = true;
        return;
    }
    if (w_.budget.formsLeft == 0) {
        if (!w_.budget.formsSaid)
            w_.Warn("the document draws more than " + std::to_string(kMaxFormsPerDocument) +
                    " forms; the rest are not followed");
        w_.budget.formsSaid = true;
        return;
    }
    --w_.budget.formsLeft;
    QPDFObjectHandle dict = form.getDict();
    // A copy, so what the form does to its matrix does not reach the caller; this stands for the q
    // and Q that drawing a form implies.
    QPDFMatrix ctm = ctm_;
    QPDFObjectHandle matrix = dict.getKey("/Matrix");
    if (matrix.isArray() && matrix.getArrayNItems() == 6) {
        double m[6];
        bool numbers = true;
        for (int i = 0; i < 6; ++i) {
            QPDFObjectHandle item = matrix.getArrayItem(i);
            // Once an item fails, the rest are not read and the whole /Matrix is ignored, which
            // leaves the form in its caller's coordinates.
            numbers = numbers && item.isNumber() && std::isfinite(m[i] = item.getNumericValue());
        }
        if (numbers) ctm.concat(QPDFMatrix(m[0], m[1], m[2], m[3], m[4], m[5]));
    }
    // A form without resources of its own draws with its caller's, as
    // readers allow.
    QPDFObjectHandle resources = dict.getKey("/Resources");
    if (!resources.isDictionary()) resources = resources_;
    // The trail runs from the inside out: in a form /B drawn by a form /A it reads " in form /B in
    // form /A".
    Walker inner(w_, resources, ctm, " in form " + name + where_);
    // Pushed before the walk, because Walk takes its scratch stream by the stack's size and forms
    // drawn inside look for cycles here.
    w_.formStack.push_back(og);
    inner.Walk([&](Pipeline* p) { form.pipeStreamData(p, 0, qpdf_dl_specialized, true, false); },
               "form " + name + where_);
    w_.formStack.pop_back();
}

// Turns the pairs and data kept since BI into the dictionary and reader that an image XObject
// would have, so that Describe serves both kinds.
void Walker::Inline() {
    ++w_.inlineImages;
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    // Steps over key and value together; a key left without a value at the end is dropped.
    for (size_t i = 0; i + 1 < inlinePairs_.size(); i += 2) {
        if (!inlinePairs_[i].isName()) continue;
        const std::string key = ExpandKey(inlinePairs_[i].getName());
        QPDFObjectHandle value = inlinePairs_[i + 1];
        // Only these two have abbreviated values, and both may be arrays, which ExpandValue goes
        // into.
        if (key == "/Filter" || key == "/ColorSpace") value = ExpandValue(value);
        dict.replaceKey(key, value);
    }
    const std::string data = inlineData_;
    PdfImage image = Describe(
        w_, dict, resources_,
        [&](LimitedBuffer& into) {
            into.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
            return true;
        },
        data.size());
    // The number runs over the page and its forms together, so two inline images of a page do not
    // share a name.
    image.name = "inline image " + std::to_string(w_.inlineImages) + where_;
    Add(std::move(image));
}

void Walker::Walk(const std::function<void(Pipeline*)>& pipe, const std::string& what) {
    const uint64_t pageLeft = kMaxPageContent - std::min(kMaxPageContent, w_.contentBytes);
    const uint64_t left = std::min(pageLeft, w_.documentLeft);
    // The tightest of three bounds holds. With 60 MiB of content already read on the page and
    // enough left for the document, this stream may give 4 MiB, not 16.
    LimitedBuffer content(static_cast<size_t>(std::min<uint64_t>(kMaxStreamBytes, left)));
    try {
        pipe(&content);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // What could be read is walked; a limit is said below, and damage
        // is among qpdf's warnings.
    }
    // Charged before the parse, since forms drawn in this content call Walk again and have to see
    // what is already spent.
    w_.contentBytes += content.bytes().size();
    w_.documentLeft -= std::min<uint64_t>(w_.documentLeft, content.bytes().size());
    if (content.exceeded())
        w_.Warn("the content of " + what + " goes past what is read (" +
                (w_.documentLeft < pageLeft && w_.documentLeft < kMaxStreamBytes
                     ? std::string("the document's streams expand to more than ") + std::to_string(kExpansion) +
                           " times its size"
                 : pageLeft < kMaxStreamBytes ? MiB(static_cast<size_t>(kMaxPageContent)) + " a page"
                                              : MiB(kMaxStreamBytes) + " a stream") +
                "); the rest is not read");
    if (content.bytes().empty()) return;
    // qpdf parses streams; the walk's are made once a depth and refilled.
    const size_t depth = w_.formStack.size();
    // In practice this adds one stream when a depth is reached for the first time; later walks at
    // that depth reuse it.
    while (w_.budget.scratch.size() <= depth)
        w_.budget.scratch.push_back(QPDFObjectHandle::newStream(&w_.qpdf, std::string()));
    QPDFObjectHandle stream = w_.budget.scratch[depth];
    // The null filter and parameters say that the bytes are plain, as they were decoded on their
    // way into the buffer.
    stream.replaceStreamData(content.bytes(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    // The stream has its own copy now. Without this, every depth of nested forms would hold its
    // text twice for as long as the forms below it are walked.
    content.bytes().clear();
    content.bytes().shrink_to_fit();
    try {
        QPDFObjectHandle::parseContentStream(stream, this);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // Images found before the broken place are on the page's list already and stay there.
        w_.Warn("the content of " + what + " cannot be read to its end (" + e.what() + ")");
    }
    // Emptied because the stream lives until the document closes and would hold its last content
    // that long.
    stream.replaceStreamData(std::string(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

// How the samples show: whether a sample of 0 shows dark, for each value.
struct Polarity {
    // The defaults fit gray and RGB samples, where 0 is black and 1 is white.
    bool zeroDark = true;
    bool oneDark = false;
    std::string colorSpace;
};

// How light a palette entry is, from 0 for black to 1 for white. With 3 components, entry 1 takes
// bytes 3, 4 and 5 of the table.
double Luminance(const std::string& lookup, size_t entry, int components) {
    const auto byte = [&](size_t i) {
        const size_t at = entry * static_cast<size_t>(components) + i;
        // Bytes past the end of a short table count as 0, so a truncated or unreadable lookup
        // still gives an answer.
        return at < lookup.size() ? static_cast<uint8_t>(lookup[at]) / 255.0 : 0.0;
    };
    if (components == 1) return byte(0);
    if (components == 3) return 0.3 * byte(0) + 0.59 * byte(1) + 0.11 * byte(2);
    // Components are ink here: the weighted sum plus black is taken from 1 and capped, so 0 0 0
    // 255 gives 0 and no ink gives 1.
    if (components == 4) return 1 - std::min(1.0, 0.3 * byte(0) + 0.59 * byte(1) + 0.11 * byte(2) + byte(3));
    return byte(0);
}

// Bytes an entry of an Indexed palette takes, from its base colour space. A base not known here
// counts as 1.
int ComponentsOf(QPDFObjectHandle space) {
    if (space.isArray() && space.getArrayNItems() >= 1) {
        QPDFObjectHandle family = space.getArrayItem(0);
        if (IsName(family, "/ICCBased") && space.getArrayNItems() >= 2 && space.getArrayItem(1).isStream()) {
            int64_t n = 0;
            if (IntegerOf(space.getArrayItem(1).getDict().getKey("/N"), n)) return static_cast<int>(n);
        }
        if (IsName(family, "/CalRGB") || IsName(family, "/Lab")) return 3;
        if (IsName(family, "/CalGray")) return 1;
        // A device space may be written as an array of one name, so the name inside goes on to the
        // tests below.
        space = family;
    }
    if (IsName(space, "/DeviceRGB")) return 3;
    if (IsName(space, "/DeviceCMYK")) return 4;
    return 1;
}

// Says which of the two sample values shows dark, and words the colour space for display. It looks
// at neither Decode nor BlackIs1; Describe joins those in.
Polarity PolarityOf(QPDFObjectHandle dict, QPDFObjectHandle resources, bool imageMask) {
    Polarity p;
    if (imageMask) {
        // A mask paints where its samples are 0 (the fill colour, taken as black).
        p.colorSpace = "an image mask";
        return p;
    }
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    if (space.isName() && resources.isDictionary()) {
        QPDFObjectHandle named = resources.getKey("/ColorSpace");
        if (named.isDictionary() && named.hasKey(space.getName())) {
            // Both names are kept for display: a /CS0 that stands for a palette reads "CS0,
            // Indexed".
            p.colorSpace = space.getName().substr(1) + ", ";
            space = ExpandValue(named.getKey(space.getName()));
        }
    }
    QPDFObjectHandle family = space.isArray() && space.getArrayNItems() >= 1 ? space.getArrayItem(0) : space;
    const std::string familyName = family.isName() ? family.getName().substr(1) : std::string("none");
    p.colorSpace += familyName;
    if (familyName == "Separation" || familyName == "DeviceN") {
        // Tints: 0 is no ink.
        p.zeroDark = false;
        p.oneDark = true;
    } else if (familyName == "Indexed" && space.isArray() && space.getArrayNItems() >= 4) {
        // The array is the family, the base space, the highest index and the lookup table, which
        // is a string or a stream.
        QPDFObjectHandle lookup = space.getArrayItem(3);
        std::string table;
        if (lookup.isString()) {
            table = lookup.getStringValue();
        } else if (lookup.isStream()) {
            // Samples of one bit reach only entries 0 and 1. A longer table stops at the limit,
            // and the bytes kept up to there still hold both.
            LimitedBuffer into(4096);
            try {
                lookup.pipeStreamData(&into, 0, qpdf_dl_specialized, true, false);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception&) {
            }
            table = into.bytes();
        }
        const int components = ComponentsOf(space.getArrayItem(1));
        const double zero = Luminance(table, 0, components), one = Luminance(table, 1, components);
        // A palette of 000000 ffffff gives 0.0 and 1.0, so 0 is dark and 1 is not; ffffff 000000
        // turns that round.
        p.zeroDark = zero < 0.5;
        p.oneDark = one < 0.5;
        // Luminances 0.2 and 0.4 are both below one half, so 0, the darker, is taken as dark and 1
        // as light. Equal ones make 0 the dark one. Either way exactly one of the two flags is
        // left set.
        if (p.zeroDark == p.oneDark) {  // two dark or two light colours: the darker is black
            p.zeroDark = zero <= one;
            p.oneDark = !p.zeroDark;
        }
    }
    return p;
}

// Fills in what holds wherever the image is drawn. Trouble with the data is put in words, in
// refusal when there is nothing to use and in warning when a part is; running out of memory is
// still thrown. Only images that end in CCITTFaxDecode have their data read.
PdfImage Describe(PageWalk& w, QPDFObjectHandle dict, QPDFObjectHandle resources,
                  const std::function<bool(LimitedBuffer&)>& raw, uint64_t storedBytes) {
    PdfImage image;
    image.storedBytes = storedBytes;
    // The filter chain and each filter's parameters.
    std::vector<std::string> filters;
    // Runs in step with filters, one entry for each, null where a filter has no parameters.
    std::vector<QPDFObjectHandle> parms;
    QPDFObjectHandle filter = dict.getKey("/Filter");
    QPDFObjectHandle decodeParms = dict.getKey("/DecodeParms");
    if (filter.isName()) {
        filters.push_back(filter.getName());
        // A single filter given as a name may still have its parameters in an array; the first
        // item is then its own.
        parms.push_back(decodeParms.isArray() && decodeParms.getArrayNItems() > 0 ? decodeParms.getArrayItem(0)
                                                                                 : decodeParms);
    } else if (filter.isArray()) {
        const int n = filter.getArrayNItems();
        for (int i = 0; i < n && i < 16; ++i) {
            QPDFObjectHandle f = filter.getArrayItem(i);
            // A placeholder keeps both lists in step, and the substr(1) below needs at least the
            // slash.
            filters.push_back(f.isName() ? f.getName() : std::string("/?"));
            // A bare dictionary beside an array of filters is taken only when there is one filter,
            // since with more it does not say which it belongs to.
            parms.push_back(decodeParms.isArray() && i < decodeParms.getArrayNItems() ? decodeParms.getArrayItem(i)
                            : decodeParms.isDictionary() && n == 1                  ? decodeParms
                                                                                    : QPDFObjectHandle::newNull());
        }
    }
    for (const std::string& f : filters) image.filters += (image.filters.empty() ? "" : ", ") + f.substr(1);
    if (image.filters.empty()) image.filters = "no filter";
    // Filters are listed in the order they are undone, so the input of the last one is the fax
    // coding. Fax data under any later filter is not treated as such.
    image.fax = !filters.empty() && filters.back() == "/CCITTFaxDecode";
    IntegerOf(dict.getKey("/Width"), image.width);
    IntegerOf(dict.getKey("/Height"), image.height);
    QPDFObjectHandle mask = dict.getKey("/ImageMask");
    image.imageMask = mask.isBool() && mask.getBoolValue();
    QPDFObjectHandle decode = dict.getKey("/Decode");
    // [1 0] turns the samples round and [0 1] leaves them. Only the order of the first two numbers
    // counts.
    if (decode.isArray() && decode.getArrayNItems() >= 2 && decode.getArrayItem(0).isNumber() &&
        decode.getArrayItem(1).isNumber())
        image.decodeInverted = decode.getArrayItem(0).getNumericValue() > decode.getArrayItem(1).getNumericValue();
    const Polarity polarity = PolarityOf(dict, resources, image.imageMask);
    image.colorSpace = polarity.colorSpace;
    // A caller needs just the size, filters and name to list such an image, so its data is left
    // unread and costs no budget.
    if (!image.fax) return image;

    // Keys that are absent or of the wrong type leave the defaults PdfFaxParams starts with.
    PdfFaxParams& p = image.params;
    QPDFObjectHandle dp = parms.back();
    if (dp.isDictionary()) {
        int64_t v = 0;
        const auto boolean = [&](const char* key, bool& into) {
            QPDFObjectHandle o = dp.getKey(key);
            if (o.isBool()) into = o.getBoolValue();
        };
        if (IntegerOf(dp.getKey("/K"), v)) p.k = Clamp32(v);
        if (IntegerOf(dp.getKey("/Columns"), v)) {
            // The flag keeps a width that was stated apart from one that is only the default.
            p.columns = Clamp32(v);
            p.columnsGiven = true;
        }
        if (IntegerOf(dp.getKey("/Rows"), v)) {
            p.rows = Clamp32(std::max<int64_t>(0, v));
            p.rowsGiven = true;
        }
        if (IntegerOf(dp.getKey("/DamagedRowsBeforeError"), v)) p.damagedRowsBeforeError = Clamp32(std::max<int64_t>(0, v));
        boolean("/EndOfLine", p.endOfLine);
        boolean("/EncodedByteAlign", p.encodedByteAlign);
        boolean("/EndOfBlock", p.endOfBlock);
        boolean("/BlackIs1", p.blackIs1);
    }
    // The sample the coded black runs become, and how it shows.
    const bool blackSample = p.blackIs1;
    // Decode [1 0] swaps the sample that black runs become before the colour space sees it.
    const bool value = image.decodeInverted ? !blackSample : blackSample;
    // With BlackIs1 false, Decode [0 1] and DeviceGray, black becomes 0, which shows dark: no
    // inversion. Decode [1 0] makes it 1, which shows light: invert. BlackIs1 true together with
    // [1 0] comes back to 0, so the two cancel.
    image.invert = !(value ? polarity.oneDark : polarity.zeroDark);

    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    int64_t bpc = 1;
    // A missing entry leaves bpc at 1, and a mask is not asked, as its samples have one bit by
    // definition.
    if (!image.imageMask && IntegerOf(bits, bpc) && bpc != 1) {
        image.refusal = "BitsPerComponent " + std::to_string(bpc) + " for CCITTFaxDecode's 1-bit samples";
        return image;
    }
    if (image.width <= 0 || image.height <= 0) {
        image.refusal = "no Width and Height (or not above 0)";
        return image;
    }
    // The coded data: what the file holds, then the filters before
    // CCITTFaxDecode undone by qpdf.
    const uint64_t pageLeft = kMaxPageCoded - std::min(kMaxPageCoded, w.codedBytes);
    // Worded before the read, which lowers documentLeft. It names whichever bound is the tightest
    // at this point.
    const std::string tooLarge = w.documentLeft < std::min<uint64_t>(kMaxCodedBytes, pageLeft)
                                     ? std::string("the document's streams expand to more than ") +
                                           std::to_string(kExpansion) + " times its size"
                                 : pageLeft < kMaxCodedBytes ? "the page's images hold more than " + MiB(kMaxPageCoded)
                                                             : "larger than " + MiB(kMaxCodedBytes);
    const uint64_t allowed = std::min({kMaxCodedBytes, pageLeft, w.documentLeft});
    LimitedBuffer stored(static_cast<size_t>(allowed));
    bool read = false;
    try {
        read = raw(stored);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
    // Charged by what arrived, even when the image is then refused, so a document cannot spend
    // without end on refused images.
    w.documentLeft -= std::min<uint64_t>(w.documentLeft, stored.bytes().size());
    if (stored.exceeded()) {
        image.refusal = "its data is not read (" + tooLarge + ")";
        return image;
    }
    // The bytes that did arrive are kept and go on to the next step.
    if (!read) image.warning = "its data cannot all be read; the rows it lacks are left blank";
    if (filters.size() > 1) {
        QPDFObjectHandle chain = QPDFObjectHandle::newArray();
        QPDFObjectHandle chainParms = QPDFObjectHandle::newArray();
        // Stops one short of the end: for [/FlateDecode /CCITTFaxDecode] the chain is /FlateDecode
        // alone, and what it yields is still fax coded.
        for (size_t i = 0; i + 1 < filters.size(); ++i) {
            chain.appendItem(QPDFObjectHandle::newName(filters[i]));
            chainParms.appendItem(parms[i]);
        }
        // One stream serves the whole document, since Describe does not run inside itself.
        if (!w.budget.chain.isStream()) w.budget.chain = QPDFObjectHandle::newStream(&w.qpdf, std::string());
        QPDFObjectHandle temporary = w.budget.chain;
        temporary.replaceStreamData(stored.bytes(), chain, chainParms);
        stored.bytes().clear();
        // The stored bytes have been charged already, so both forms count: 1 MiB of Flate data
        // that expands to 5 MiB costs the document 6 MiB, but the page's codedBytes 5.
        LimitedBuffer undone(static_cast<size_t>(std::min({kMaxCodedBytes, pageLeft, w.documentLeft})));
        bool attempted = false, ok = false;
        try {
            // This level undoes the lossless filters, such as Flate, LZW and run-length, and
            // leaves lossy ones like DCTDecode, for which attempted stays false.
            ok = temporary.pipeStreamData(&undone, &attempted, 0, qpdf_dl_specialized, true, false);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
        }
        // Lets go of the bytes at once; the stream itself stays until the document closes.
        temporary.replaceStreamData(std::string(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        std::string before = image.filters.substr(0, image.filters.rfind(", "));
        w.documentLeft -= std::min<uint64_t>(w.documentLeft, undone.bytes().size());
        if (undone.exceeded()) {
            image.refusal = "its data undone of " + before + " is not read (" + tooLarge + ")";
            return image;
        }
        // The bytes in the buffer are then still coded with the earlier filters and must not pass
        // for fax data.
        if (!attempted) {
            image.refusal = "qpdf cannot undo the filters before CCITTFaxDecode (" + before + ")";
            return image;
        }
        // Replaces a warning set by the first read, so an image carries one at most.
        if (!ok) image.warning = "its " + before + " data is damaged; the rows it lacks are left blank";
        stored.bytes().swap(undone.bytes());
    }
    // Constant and shared, so the cached image and each drawing of it point to the same bytes.
    image.coded = std::make_shared<const std::vector<uint8_t>>(stored.bytes().begin(), stored.bytes().end());
    w.codedBytes += image.coded->size();
    if (image.storedBytes == 0) image.storedBytes = image.coded->size();
    return image;
}

}  // namespace

struct PdfReader::State {
    // Declared first and so destroyed last: the pages and the budget's streams below are handles
    // to this document's objects.
    QPDF qpdf;
    std::vector<QPDFPageObjectHelper> pages;
    size_t warningsTaken = 0;
    std::vector<std::string> pending;
    std::map<std::string, uint32_t> repeats;  // a page's warning, without its page: how often said
    bool encrypted = false;
    Budget budget;

    // A page's warnings, each said on the first pages it comes on and then
    // counted: a hostile file repeats itself on every page.
    static constexpr uint32_t kSaidPages = 3;
    // The prefix is cut off for counting, so "page 7: draws itself" and "page 9: draws itself" are
    // one entry. The text that is queued keeps its page.
    void Keep(const std::vector<std::string>& warnings) {
        for (const std::string& w : warnings) {
            const size_t colon = w.rfind("page ", 0) == 0 ? w.find(": ") : std::string::npos;
            const std::string what = colon == std::string::npos ? w : w.substr(colon + 2);
            if (++repeats[what] <= kSaidPages) pending.push_back(w);
        }
    }
    // Ten sayings of one warning give "the same on 7 more pages: ...", as three were queued. The
    // counts are cleared, so this belongs after the last page; earlier, the first three would be
    // said anew.
    std::vector<std::string> Repeated() {
        std::vector<std::string> out;
        for (const auto& r : repeats)
            if (r.second > kSaidPages)
                out.push_back("the same on " + std::to_string(r.second - kSaidPages) + " more page" +
                              (r.second - kSaidPages == 1 ? "" : "s") + ": " + r.first);
        repeats.clear();
        return out;
    }

    // qpdf's warnings since the last look, as sentences; the first look
    // (after opening) says what was repaired.
    void CollectQpdfWarnings(bool opening, uint32_t page = 0) {
        std::vector<QPDFExc> all = qpdf.getWarnings();  // takes them from qpdf
        std::vector<std::string> words;
        for (const QPDFExc& e : all) {
            const std::string w = QpdfWords(e);
            if (w.find(kLimitMessage) != std::string::npos) continue;  // said by the walk
            words.push_back(w);
        }
        if (words.empty()) return;
        // Just the first warning is quoted and the others counted: with three in all it reads "
        // (and 2 more warnings)".
        const std::string more =
            words.size() > 1 ? " (and " + std::to_string(words.size() - 1) + " more warning" +
                                   (words.size() > 2 ? "s" : "") + ")"
                             : std::string();
        if (opening) {
            bool xref = false;
            for (const std::string& w : words)
                xref = xref || w.find("xref") != std::string::npos || w.find("cross-reference") != std::string::npos ||
                       w.find("reconstruct") != std::string::npos || w.find("startxref") != std::string::npos;
            pending.push_back(std::string(xref ? "the file's cross-reference table is damaged; qpdf rebuilt it from the "
                                                 "objects it found, and what it could not find is missing"
                                               : "the file is damaged; qpdf repaired what it could") +
                              " (qpdf: " + words.front() + ")" + more);
            return;
        }
        // Queued directly, not through Keep, so qpdf's damage warnings are said for every page
        // they come on.
        pending.push_back((page != 0 ? "page " + std::to_string(page) + ": " : std::string()) +
                          "damaged data, read as far as qpdf could (qpdf: " + words.front() + ")" + more);
    }
};

PdfReader::PdfReader() : state_(std::make_unique<State>()) {}
// Defined here because the deleter of state_ needs State to be complete.
PdfReader::~PdfReader() = default;

namespace {

// Runs one of qpdf's open calls and puts its exceptions into words. A password error is worded by
// whether one was given; lack of memory is passed on.
bool OpenWith(QPDF& qpdf, const std::function<void(const char*)>& process, const std::string& password,
              std::string& error) {
    // Has to come before the open. qpdf would otherwise print its warnings itself; they are still
    // collected for getWarnings.
    qpdf.setSuppressWarnings(true);
    try {
        process(password.c_str());
        return true;
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) {
            error = password.empty() ? "the PDF is encrypted and needs a password; give it with --password"
                                     : "the PDF is encrypted, and --password does not open it";
        } else {
            error = "not a readable PDF file (qpdf: " + QpdfWords(e) + ")";
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        error = std::string("not a readable PDF file (qpdf: ") + e.what() + ")";
    }
    return false;
}

// The opened document's pages, and whether it was encrypted.
bool ReadPageList(QPDF& qpdf, bool& encrypted, std::vector<QPDFPageObjectHelper>& pages, std::string& error) {
    try {
        encrypted = qpdf.isEncrypted();
        // The page tree is followed here, so a document that opened well can still fail at this
        // point.
        pages = QPDFPageDocumentHelper(qpdf).getAllPages();
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        error = std::string("its pages cannot be read (qpdf: ") + e.what() + ")";
        return false;
    }
}

}  // namespace

bool PdfReader::OpenBytes(const uint8_t* data, size_t size, const std::string& description,
                          const std::string& password, std::string& error) {
    State& s = *state_;
    if (!OpenWith(
            s.qpdf,
            [&](const char* pw) {
                // qpdf does not copy the buffer and reads from it as objects are needed, so data
                // has to stay valid as long as the reader is used.
                s.qpdf.processMemoryFile(description.c_str(), reinterpret_cast<const char*>(data), size, pw);
            },
            password, error))
        return false;
    s.budget.bytesLeft = std::max<uint64_t>(kMinDocumentBytes, kExpansion * size);
    if (!ReadPageList(s.qpdf, s.encrypted, s.pages, error)) return false;
    // Called once the page list is read, so that repairs made on the way are told with those of
    // the open.
    s.CollectQpdfWarnings(true);
    return true;
}

bool PdfReader::Open(const InputFile& in, const std::string& password, std::string& error) {
    if (in.inMemory()) return OpenBytes(in.bytes().data(), in.bytes().size(), in.name(), password, error);
    State& s = *state_;
    if (!OpenWith(s.qpdf, [&](const char* pw) { s.qpdf.processFile(in.path().c_str(), pw); }, password, error))
        return false;
    // When stat fails the budget stays at its floor and the file is read all the same.
    struct stat st;
    if (::stat(in.path().c_str(), &st) == 0)
        s.budget.bytesLeft = std::max<uint64_t>(kMinDocumentBytes, kExpansion * static_cast<uint64_t>(st.st_size));
    if (!ReadPageList(s.qpdf, s.encrypted, s.pages, error)) return false;
    s.CollectQpdfWarnings(true);
    return true;
}

uint32_t PdfReader::pageCount() const { return static_cast<uint32_t>(state_->pages.size()); }

std::string PdfReader::version() const {
    try {
        return state_->qpdf.getPDFVersion();
    } catch (const std::exception&) {
        return "?";
    }
}

bool PdfReader::encrypted() const { return state_->encrypted; }

// The index counts from 0, while messages and pdfPage count from 1. Any damage that qpdf or the
// walk gets over gives warnings and true; on false, images may hold what was found before the
// failure.
bool PdfReader::ReadPage(uint32_t index, std::vector<PdfImage>& images, std::string& error) {
    State& s = *state_;
    images.clear();
    if (index >= s.pages.size()) {
        error = "no page " + std::to_string(index + 1);
        return false;
    }
    std::vector<std::string> warnings;
    PageWalk walk(s.qpdf, index + 1, images, warnings, s.budget);
    try {
        QPDFPageObjectHelper& page = s.pages[index];
        QPDFObjectHandle object = page.getObjectHandle();
        if (!object.isDictionary()) {
            error = "page " + std::to_string(index + 1) + " is not a page object";
            return false;
        }
        // A unit of 2 makes each step 2/72 inch, so all placed sizes double. A missing, zero or
        // negative value leaves 1.
        QPDFObjectHandle unit = object.getKey("/UserUnit");
        if (unit.isNumber() && unit.getNumericValue() > 0 && std::isfinite(unit.getNumericValue()))
            walk.userUnit = unit.getNumericValue();
        // getAttribute also finds resources inherited from the page's parents; false asks it not
        // to copy a shared dictionary.
        QPDFObjectHandle resources = page.getAttribute("/Resources", false);
        // Starting from the identity is enough: the page's rotation and the corner of its box
        // change no lengths.
        Walker walker(walk, resources, QPDFMatrix(), "");
        // The content streams one after another into the walk's buffer, each
        // decoded as it streams (qpdf's own concatenation would hold them
        // whole first).
        QPDFObjectHandle contents = object.getKey("/Contents");
        std::vector<QPDFObjectHandle> streams;
        if (contents.isStream()) streams.push_back(contents);
        if (contents.isArray())
            for (int i = 0, n = contents.getArrayNItems(); i < n && streams.size() < 4096; ++i)
                if (contents.getArrayItem(i).isStream()) streams.push_back(contents.getArrayItem(i));
        walker.Walk(
            [&](Pipeline* p) {
                for (QPDFObjectHandle& stream : streams) {
                    stream.pipeStreamData(p, 0, qpdf_dl_specialized, true, false);
                    // Keeps the last token of one stream from joining the first of the next, where
                    // 1 and 0 would read as 10. Once the buffer is full this write throws too,
                    // which ends the loop even if qpdf swallowed the first exception.
                    p->write(reinterpret_cast<const unsigned char*>("\n"), 1);
                }
            },
            "page " + std::to_string(index + 1));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        s.Keep(warnings);
        s.CollectQpdfWarnings(false, index + 1);
        error = "page " + std::to_string(index + 1) + " cannot be read (" + e.what() + ")";
        return false;
    }
    // The walk's warnings go first and qpdf's follow, here as on the failing path.
    s.Keep(warnings);
    s.CollectQpdfWarnings(false, index + 1);
    return true;
}

// The swap leaves the queue empty, so each warning is handed out once.
std::vector<std::string> PdfReader::TakeWarnings() {
    std::vector<std::string> out;
    out.swap(state_->pending);
    return out;
}

std::vector<std::string> PdfReader::TakeRepeatedWarnings() { return state_->Repeated(); }

bool PdfFaxImages::Open(const InputFile& in, const std::string& password, std::string& error) {
    reader_ = std::make_unique<PdfReader>();
    return reader_->Open(in, password, error);
}

// Gives the document's fax images one by one, reading a page when the last one's images are used
// up. False means the end: a page that cannot be read becomes a warning, and error stays empty.
bool PdfFaxImages::Next(PdfImage& image, std::vector<std::string>& warnings, std::string& error) {
    error.clear();
    for (;;) {
        std::vector<std::string> said = reader_->TakeWarnings();
        warnings.insert(warnings.end(), said.begin(), said.end());
        while (taken_ < queued_.size()) {
            PdfImage& next = queued_[taken_++];
            if (next.fax) {
                ++faxSeen_;
                image = std::move(next);
                return true;
            }
            ++otherSeen_;
            // "ASCII85Decode, DCTDecode" gives "DCTDecode". The test for npos is needed because
            // npos + 2 wraps to 1 and would cut off the first letter of a lone filter.
            const std::string last = next.filters.substr(next.filters.rfind(", ") == std::string::npos
                                                             ? 0
                                                             : next.filters.rfind(", ") + 2);
            const char* kind = FilterKind(last);
            warnings.push_back("page " + std::to_string(next.pdfPage) + ": " + next.name + " (" +
                               std::to_string(next.width) + " x " + std::to_string(next.height) + ") is not CCITT " +
                               "fax coded (" + next.filters + (kind != nullptr ? std::string(": ") + kind : "") +
                               "); skipped");
        }
        queued_.clear();
        taken_ = 0;
        if (nextPage_ >= reader_->pageCount()) {
            // Said once the last page is done, when the counts are final. A further call finds
            // none left and returns false again.
            said = reader_->TakeRepeatedWarnings();
            warnings.insert(warnings.end(), said.begin(), said.end());
            return false;
        }
        std::string pageError;
        // The number moves on whatever the outcome, so a page that fails is not tried again.
        if (!reader_->ReadPage(nextPage_++, queued_, pageError)) {
            // One unreadable page does not hide the others.
            said = reader_->TakeWarnings();
            warnings.insert(warnings.end(), said.begin(), said.end());
            warnings.push_back(pageError + "; skipped");
        }
    }
}

namespace {

// Pads the key to 13 columns, one more than the longest, "coded bytes:", so that the values line
// up.
void Line(const char* key, const std::string& value) { std::printf("%-13s%s\n", key, value.c_str()); }

// A value too long for the buffer is cut off by snprintf, not written past its end.
std::string Points(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

void PrintImage(const PdfImage& image) {
    Line("image:", image.name);
    Line("size:", std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels");
    if (!image.fax) {
        Line("filters:", image.filters + " (not CCITT fax coded: decode skips it)");
        return;
    }
    Line("filters:", image.filters);
    Line("scheme:", std::string(SchemeName(PdfScheme(image.params))) + " (CCITTFaxDecode, K " +
                        std::to_string(image.params.k) + ")");
    Line("parameters:", DescribePdfFaxParams(image.params));
    Line("shows:", std::string(image.invert ? "coded black as white" : "coded black as black") + " (" +
                       image.colorSpace + ", BlackIs1 " + (image.params.blackIs1 ? "true" : "false") +
                       ", Decode " + (image.decodeInverted ? "[1 0]" : "[0 1]") + ")");
    // With no usable placement the fax mode's resolution is shown in its place, and said to be
    // that.
    if (image.resolution.known())
        Line("resolution:", DescribeResolution(image.resolution) + ", from its size on the page (" +
                                Points(image.placedWidth) + " x " + Points(image.placedHeight) + " pt)");
    else
        Line("resolution:", "none from its placement; taken as " +
                                DescribeResolution(FaxModeResolution(PdfScheme(image.params))) + ", the fax mode's");
    // The second number appears only when it differs, as when other filters were undone or /Length
    // does not match the data.
    Line("coded bytes:", std::to_string(image.codedSize()) +
                             (image.storedBytes != image.codedSize() ? " (" + std::to_string(image.storedBytes) +
                                                                           " in the file)"
                                                                     : std::string()));
    if (!image.refusal.empty()) Line("cannot:", image.refusal);
}

}  // namespace

// Lists the document and every image in it. Failing to open is the one failure; a page that cannot
// be read gives a warning and the result is still kExitOk.
int PrintPdfInfo(const InputFile& in, const std::string& password) {
    PdfReader reader;
    std::string error;
    if (!reader.Open(in, password, error)) {
        Complain(in.name() + ": " + error);
        return kExitFailure;
    }
    // Every page is read before anything is printed.
    std::vector<std::vector<PdfImage>> pages(reader.pageCount());
    std::vector<std::string> warnings;
    uint32_t fax = 0, other = 0;
    for (uint32_t i = 0; i < reader.pageCount(); ++i) {
        if (!reader.ReadPage(i, pages[i], error)) warnings.push_back(error);
        // The conditional picks the counter itself, so the 1 is added to fax or to other.
        for (const PdfImage& image : pages[i]) (image.fax ? fax : other) += 1;
        for (const std::string& w : reader.TakeWarnings()) warnings.push_back(w);
    }
    // The loop hands out the opening's warnings with those of the first page; for a document
    // without pages they come out here.
    for (const std::string& w : reader.TakeWarnings()) warnings.push_back(w);
    for (const std::string& w : reader.TakeRepeatedWarnings()) warnings.push_back(w);
    for (const std::string& w : warnings) Complain(in.name() + ": warning: " + w);
    Line("file:", in.name());
    Line("format:", "PDF " + reader.version() + ", " + std::to_string(reader.pageCount()) + " page" +
                        (reader.pageCount() == 1 ? "" : "s") +
                        (reader.encrypted() ? password.empty() ? " (encrypted; opened with the empty password)"
                                                               : " (encrypted; opened with --password)"
                                            : ""));
    Line("images:", std::to_string(fax) + " CCITT fax, " + std::to_string(other) + " other");
    for (uint32_t i = 0; i < pages.size(); ++i) {
        std::printf("\n");
        Line("page:", std::to_string(i + 1) + " of " + std::to_string(pages.size()));
        if (pages[i].empty()) Line("images:", "none");
        for (const PdfImage& image : pages[i]) PrintImage(image);
    }
    return kExitOk;
}

}  // namespace rawfax::tool
