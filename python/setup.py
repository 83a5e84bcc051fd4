"""Builds tepsal._tepsal with libtepsal compiled into it.

The library's sources are those of the checkout this folder sits in
(../converter/lib), compiled here with the flags its CMake build gives each
file, so the module carries the same kernels, the same run-time choice of
AVX2, and exports nothing but its init function. TEPSAL_SOURCE_DIR names
another checkout's top.
"""

import os
import re
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.environ.get("TEPSAL_SOURCE_DIR") or os.path.dirname(HERE)
CONVERTER = os.path.join(TOP, "converter")
LIB = os.path.join(CONVERTER, "lib")
# The program's rule for what plainly is not six-bit text, for python -m tepsal.
TEXT_SHAPE = os.path.join(HERE, "src", "text_shape.cpp")
CMAKELISTS = os.path.join(TOP, "CMakeLists.txt")


def project_version():
    try:
        with open(CMAKELISTS, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise SystemExit(
            f"tepsal: cannot read {CMAKELISTS} ({e.strerror}): build from a checkout of the "
            "whole project (pip install ./python from its top), or set TEPSAL_SOURCE_DIR"
        ) from None
    m = re.search(r"project\(\s*[A-Za-z_]+\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", text)
    if not m:
        raise SystemExit(f"tepsal: no VERSION in the project() of {CMAKELISTS}")
    return m.groups()


VERSION = project_version()


def want_werror():
    return os.environ.get("TEPSAL_WERROR", "") not in ("", "0")


def x86_64():
    return sysconfig.get_platform().endswith(("x86_64", "amd64"))


class BuildExt(build_ext):
    """Compiles the library's C++ sources file by file, then the module."""

    def build_extension(self, ext):
        include = os.path.join(self.build_temp, "include")
        os.makedirs(include, exist_ok=True)
        header = os.path.join(include, "tepsal.h")
        with open(os.path.join(LIB, "tepsal.h.in"), encoding="utf-8") as f:
            text = f.read()
        for name, value in zip(("MAJOR", "MINOR", "PATCH"), VERSION):
            text = text.replace(f"@PROJECT_VERSION_{name}@", value)
        if "@" in text:
            raise SystemExit("tepsal: tepsal.h.in holds a variable this build does not know")
        with open(header, "w", encoding="utf-8") as f:
            f.write(text)

        warnings = ["-Wall", "-Wextra", "-Wpedantic"] + (["-Werror"] if want_werror() else [])
        # As the CMake build: hidden symbols, the static library's (no import or export
        # marks), and AVX2 kernels in a file of their own, chosen at run time.
        macros = [("TEPSAL_BUILDING", None), ("TEPSAL_STATIC", None)]
        sources = sorted(
            os.path.join(LIB, f)
            for f in os.listdir(LIB)
            if f.endswith(".cpp") and not f.endswith(("_avx2.cpp", "_simd128.cpp"))
        )
        avx2 = []
        if x86_64():
            macros.append(("TEPSAL_HAVE_AVX2", "1"))
            avx2 = [os.path.join(LIB, "kernels_avx2.cpp")]
        cxx = ["-std=c++20", "-O3", "-fvisibility=hidden", "-fvisibility-inlines-hidden",
               "-fno-exceptions", "-fno-rtti"] + warnings
        depends = [header] + [os.path.join(LIB, f) for f in os.listdir(LIB) if f.endswith(".hpp")]
        common = dict(output_dir=self.build_temp, macros=macros, include_dirs=[include, LIB],
                      debug=self.debug, depends=depends)
        objects = self.compiler.compile(sources, extra_postargs=cxx, **common)
        if avx2:
            objects += self.compiler.compile(avx2, extra_postargs=cxx + ["-mavx2"], **common)
        objects += self.compiler.compile(
            [TEXT_SHAPE], extra_postargs=cxx,
            **dict(common, include_dirs=[CONVERTER, os.path.dirname(TEXT_SHAPE)],
                   depends=[os.path.join(CONVERTER, "text_shape.hpp"),
                            os.path.join(os.path.dirname(TEXT_SHAPE), "text_shape.h")]))

        ext.extra_objects = objects + list(ext.extra_objects or [])
        ext.include_dirs = [include] + list(ext.include_dirs or [])
        ext.define_macros = list(ext.define_macros or []) + [("TEPSAL_STATIC", None)]
        ext.extra_compile_args = list(ext.extra_compile_args or []) + [
            "-std=c11", "-fvisibility=hidden"] + warnings
        super().build_extension(ext)


setup(
    version=".".join(VERSION),
    packages=["tepsal"],
    package_data={"tepsal": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("tepsal._tepsal", sources=["src/_tepsal.c"],
                           depends=["src/text_shape.h"])],
    cmdclass={"build_ext": BuildExt},
)
