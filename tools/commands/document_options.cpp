// The options every document command may take, declared to a command's
// parser by their names.
#include <algorithm>
#include <cstring>
#include <string>

#include "tools/commands/arguments.h"
#include "tools/commands/document.h"
#include "tools/formats/tiff_metadata.h"
#include "tools/pages/page_shape.h"

namespace rawfax::tool {

// Registers with a command's parser the shared options named in the list, each tied to the field
// of the options structure it fills. Nothing is read from the command line here: value options get
// a handler that checks the text and then stores it, or returns the result of Refuse with a
// message. Plain switches mostly hand over the field itself. The handlers hold a reference to the
// options structure, so it must outlive every use the parser makes of them, while the list of
// names is needed only during this call.
void DeclareDocumentOptions(CommandLine& line, DocumentOptions& options, std::initializer_list<const char*> which) {
    // Compares text, not pointers, and only with the spelling tested below: listing "--jobs"
    // declares nothing, while "-j" brings both names.
    const auto wanted = [&](const char* name) {
        return std::any_of(which.begin(), which.end(), [&](const char* w) { return std::strcmp(w, name) == 0; });
    };
    DocumentOptions& o = options;
    if (wanted("--page"))
        line.Value({"--page", "--pages"}, [&o](const OptionUse& use) {
            if (use.value == nullptr || !o.pages.ParseFrom(*use.value))
                return use.Refuse(use.name + " needs page numbers from 1 on, such as 3, 2-5, 4- or 1,3");
            // The assignment yields true, so one statement both records that pages were given and
            // reports success.
            return o.pagesGiven = true;
        });
    if (wanted("--fit"))
        line.Value({"--fit"}, [&o](const OptionUse& use) {
            if (use.value == nullptr || !ParseFitWidth(*use.value, o.shape.fitWidth))
                return use.Refuse("--fit needs a width in pixels (1 to 30000) or A4, B4 or A3");
            return true;
        });
    if (wanted("--max-pixels"))
        line.Value({"--max-pixels"}, [&o](const OptionUse& use) {
            // The number is parsed straight into the field, so a 0 has already replaced the
            // default by the time it is refused.
            if (use.value == nullptr || !ParseLargeCount(*use.value, o.maxPixels) || o.maxPixels == 0)
                return use.Refuse("--max-pixels needs a number of pixels, 1 or more");
            return true;
        });
    if (wanted("--scale")) line.Flag({"--scale"}, o.shape.scale);
    // Either name declares both switches, so the clash between them can be reported.
    if (wanted("--fine") || wanted("--standard")) {
        const auto rows = [&o](double perInch) {
            // The rate is captured by value because the parameter is gone by the time the parser
            // calls the handler.
            return [&o, perInch](const OptionUse& use) {
                // After --fine the field holds 196, so --standard (98) is refused, while a second
                // --fine passes.
                if (o.shape.rowsPerInch > 0 && o.shape.rowsPerInch != perInch)
                    return use.Refuse("--fine and --standard ask for different resolutions; give one");
                o.shape.rowsPerInch = perInch;
                return true;
            };
        };
        line.Flag({"--fine"}, rows(196));
        line.Flag({"--standard"}, rows(98));
    }
    if (wanted("--square")) line.Flag({"--square"}, o.shape.square);
    if (wanted("--set"))
        line.Value({"--set"}, [&o](const OptionUse& use) {
            TiffTagSetting setting;
            // Set beforehand so that a missing value, which never reaches the parser of settings,
            // still has a message.
            std::string error = "--set needs TAG=VALUE";
            if (use.value == nullptr || !ParseTiffTagSetting(*use.value, setting, error)) return use.Refuse(error);
            // Settings accumulate in the order given, where a repeated --threshold replaces the
            // earlier value.
            o.tagSettings.push_back(setting);
            return true;
        });
    if (wanted("-j"))
        line.Value({"-j", "--jobs"}, [&o](const OptionUse& use) {
            int32_t value = 0;
            if (!use.Count(value)) return false;
            o.threads = static_cast<unsigned>(value);
            // The separate flag tells an explicit count from the default, since the field's 0
            // already means one a core.
            return o.threadsGiven = true;
        });
    if (wanted("--threshold"))
        line.Value({"--threshold"}, [&o](const OptionUse& use) {
            int32_t value = 0;
            if (!use.Count(value)) return false;
            if (value > 100) return use.Refuse("--threshold is a percentage, 0 to 100");
            o.threshold = value;
            return true;
        });
    if (wanted("--rows-per-strip"))
        line.Value({"--rows-per-strip"}, [&o](const OptionUse& use) {
            int32_t value = 0;
            if (!use.Count(value)) return false;
            if (value == 0) return use.Refuse("--rows-per-strip must be at least 1");
            o.rowsPerStrip = static_cast<uint32_t>(value);
            return true;
        });
    if (wanted("--k"))
        line.Value({"--k", "-k"}, [&o](const OptionUse& use) {
            int32_t value = 0;
            if (!use.Count(value)) return false;
            // 0 is refused because in the field it stands for the default of 4.
            if (value < 1 || value > 65535)
                return use.Refuse(use.name + " is the rows from one one-dimensional MR row to the next, 1 to 65535");
            o.kFactor = value;
            return true;
        });
    if (wanted("--password"))
        line.Value({"--password"}, [&o](const OptionUse& use) {
            if (use.value == nullptr) return use.Refuse("--password needs a value (the PDF's user or owner password)");
            o.password = *use.value;
            return true;
        });
    if (wanted("--byte-align")) line.Flag({"--byte-align"}, o.byteAlign);
    if (wanted("--conceal"))
        line.Value({"--conceal"}, [&o](const OptionUse& use) {
            // A missing value becomes text that matches neither word, so it gets the same refusal
            // as an unknown one.
            const std::string how = use.value != nullptr ? *use.value : "";
            if (how != "blank" && how != "repeat")
                return use.Refuse("--conceal is blank (lost rows stay blank) or repeat (they repeat the last clean row)");
            // Assigned both ways, so a later "blank" undoes an earlier "repeat".
            o.concealRepeat = how == "repeat";
            return true;
        });
    if (wanted("--no-rtc")) line.Flag({"--no-rtc"}, o.noEndOfPage);
    if (wanted("--min-is-black")) line.Flag({"--min-is-black"}, o.minIsBlack);
    if (wanted("--strict")) line.Flag({"--strict"}, o.strict);
}

}  // namespace rawfax::tool
