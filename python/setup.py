"""Builds the rawfax extension against the library's static archive.

The archive comes from RAWFAX_LIBRARY (a built librawfax.a, with the
headers in RAWFAX_INCLUDE or the source tree's include/), or else is built
here with CMake from the source tree this folder belongs to (or
RAWFAX_SOURCE_DIR). pybind11's headers come from the system (Debian's
pybind11-dev) or the pybind11 module."""

import os
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.environ.get("RAWFAX_SOURCE_DIR", os.path.join(HERE, "..")))


def pybind11_includes():
    try:
        import pybind11

        return [pybind11.get_include()]
    except ImportError:
        return []


class BuildWithLibrary(build_ext):
    def build_extension(self, ext):
        library = os.environ.get("RAWFAX_LIBRARY")
        include = os.environ.get("RAWFAX_INCLUDE", os.path.join(SOURCE, "include"))
        if not library:
            if not os.path.isfile(os.path.join(SOURCE, "include", "rawfax", "simple.h")):
                sys.exit(f"rawfax: no library source at {SOURCE}; set RAWFAX_SOURCE_DIR to the rawfax source "
                         "tree, or RAWFAX_LIBRARY to a built librawfax.a")
            if shutil.which("cmake") is None:
                sys.exit("rawfax: building the library needs cmake")
            build = os.path.join(os.path.abspath(self.build_temp), "librawfax")
            subprocess.check_call(["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                                   "-DRAWFAX_BUILD_TESTS=OFF", "-DRAWFAX_BUILD_TOOL=OFF",
                                   "-DRAWFAX_BUILD_BENCH=OFF", "-DRAWFAX_BUILD_PYTHON=OFF"])
            jobs = str(os.cpu_count() or 2)
            subprocess.check_call(["cmake", "--build", build, "--target", "rawfax_static", "-j", jobs])
            library = os.path.join(build, "librawfax.a")
        ext.include_dirs += [include] + pybind11_includes()
        ext.extra_objects.append(library)
        super().build_extension(ext)


setup(
    ext_modules=[
        Extension(
            "rawfax._rawfax",
            sources=["src/_rawfax.cpp"],
            language="c++",
            extra_compile_args=["-std=c++17", "-fvisibility=hidden"],
            extra_link_args=["-pthread"],
        )
    ],
    cmdclass={"build_ext": BuildWithLibrary},
)
