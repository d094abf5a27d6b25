// The extension under the rawfax package: the one-call C interface, with
// the coded bytes taken through the buffer protocol as they lie, the GIL
// released while the library works, and images as 2-D numpy arrays of one
// byte a pixel. Errors come back as result codes; the package raises them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <memory>

#include "rawfax/simple.h"

namespace py = pybind11;

namespace {

struct Freer {
    void operator()(void* block) const { rawfax_free(block); }
};

py::tuple ReportTuple(const rawfax_report& r) {
    return py::make_tuple(r.rows, r.rows_clean, r.damaged_rows, r.first_damaged_row, r.damage, r.end_code_found,
                          r.coded_bytes_used);
}

// Packed rows to one byte a pixel, 0 or 1.
void Unpack(const rawfax_image& image, uint8_t* out) {
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.data + static_cast<size_t>(y) * static_cast<size_t>(image.stride);
        uint8_t* to = out + static_cast<size_t>(y) * static_cast<size_t>(image.width);
        for (int32_t x = 0; x < image.width; ++x) to[x] = static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
    }
}

// decode(data, columns, rows, k, flags, damaged_rows_before_error)
//   -> (result, array or None, report tuple)
py::tuple Decode(const py::buffer& data, int32_t columns, int32_t rows, int32_t k, uint32_t flags,
                 int32_t damaged) {
    // A read-only, contiguous view of the caller's bytes: no copy.
    Py_buffer view;
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
    std::unique_ptr<Py_buffer, void (*)(Py_buffer*)> release(&view, PyBuffer_Release);
    rawfax_decode_params params = RAWFAX_DECODE_PARAMS_INIT;
    params.k = k;
    params.columns = columns;
    params.rows = rows;
    params.flags = flags;
    params.damaged_rows_before_error = damaged;
    rawfax_image image = RAWFAX_IMAGE_INIT;
    rawfax_report report = RAWFAX_REPORT_INIT;
    int result;
    {
        py::gil_scoped_release unlocked;
        result = rawfax_decode(view.buf, static_cast<size_t>(view.len), &params, &image, &report);
    }
    std::unique_ptr<void, Freer> owned(image.data);
    if (result != RAWFAX_OK) return py::make_tuple(result, py::none(), ReportTuple(report));
    py::array_t<uint8_t> pixels({static_cast<py::ssize_t>(image.height), static_cast<py::ssize_t>(image.width)});
    uint8_t* out = pixels.mutable_data();
    {
        py::gil_scoped_release unlocked;
        Unpack(image, out);
    }
    return py::make_tuple(result, pixels, ReportTuple(report));
}

// encode(array, k, flags) -> (result, bytes or None). The array is 2-D,
// one byte a pixel (uint8 or bool), any strides; nonzero is a 1 bit.
py::tuple Encode(const py::buffer& pixels, int32_t k, uint32_t flags) {
    Py_buffer view;
    if (PyObject_GetBuffer(pixels.ptr(), &view, PyBUF_STRIDED_RO | PyBUF_FORMAT) != 0) throw py::error_already_set();
    std::unique_ptr<Py_buffer, void (*)(Py_buffer*)> release(&view, PyBuffer_Release);
    if (view.ndim != 2 || view.itemsize != 1) throw py::value_error("the image must be a 2-D array of one byte a pixel");
    const py::ssize_t height = view.shape[0], width = view.shape[1];
    if (width <= 0 || width > INT32_MAX - 8 || height > INT32_MAX)
        throw py::value_error("the image's width must be 1 to 2147483639 pixels and its height at most 2147483647");
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;
    std::unique_ptr<uint8_t[]> packed(new uint8_t[stride * static_cast<size_t>(height > 0 ? height : 1)]());
    void* coded = nullptr;
    size_t size = 0;
    int result;
    {
        py::gil_scoped_release unlocked;
        const auto* base = static_cast<const uint8_t*>(view.buf);
        for (py::ssize_t y = 0; y < height; ++y) {
            uint8_t* to = packed.get() + static_cast<size_t>(y) * stride;
            const uint8_t* row = base + y * view.strides[0];
            for (py::ssize_t x = 0; x < width; ++x)
                if (row[x * view.strides[1]] != 0) to[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        rawfax_image image = RAWFAX_IMAGE_INIT;
        image.width = static_cast<int32_t>(width);
        image.height = static_cast<int32_t>(height);
        image.stride = static_cast<int32_t>(stride);
        image.data = packed.get();
        rawfax_encode_params params = RAWFAX_ENCODE_PARAMS_INIT;
        params.k = k;
        params.flags = flags;
        result = rawfax_encode(&image, &params, &coded, &size);
    }
    std::unique_ptr<void, Freer> owned(coded);
    if (result != RAWFAX_OK) return py::make_tuple(result, py::none());
    return py::make_tuple(result, py::bytes(static_cast<const char*>(coded), size));
}

}  // namespace

PYBIND11_MODULE(_rawfax, m) {
    m.doc() = "rawfax's one-call C interface; use the rawfax package";
    m.def("decode", &Decode, py::arg("data"), py::arg("columns"), py::arg("rows"), py::arg("k"), py::arg("flags"),
          py::arg("damaged_rows_before_error"));
    m.def("encode", &Encode, py::arg("pixels"), py::arg("k"), py::arg("flags"));
    m.def("result_text", [](int result) { return std::string(rawfax_result_text(result)); });
    m.attr("OK") = static_cast<int>(RAWFAX_OK);
    m.attr("END_OF_LINE") = static_cast<int>(RAWFAX_END_OF_LINE);
    m.attr("ENCODED_BYTE_ALIGN") = static_cast<int>(RAWFAX_ENCODED_BYTE_ALIGN);
    m.attr("NO_END_OF_BLOCK") = static_cast<int>(RAWFAX_NO_END_OF_BLOCK);
    m.attr("BLACK_IS_1") = static_cast<int>(RAWFAX_BLACK_IS_1);
    m.attr("LSB_FIRST") = static_cast<int>(RAWFAX_LSB_FIRST);
    m.attr("WORD_ALIGN") = static_cast<int>(RAWFAX_WORD_ALIGN);
    m.attr("STRICT") = static_cast<int>(RAWFAX_STRICT);
}
