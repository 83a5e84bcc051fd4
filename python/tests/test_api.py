"""What the module tells about itself: its version, its help and its stubs."""

import ast
import inspect
import os
import pydoc
import re

import tepsal

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def test_version_is_the_projects():
    path = os.path.join(TOP, "CMakeLists.txt")
    if not os.path.exists(path):  # an installed module tested apart from the sources
        assert re.fullmatch(r"\d+\.\d+\.\d+", tepsal.__version__)
        return
    with open(path) as f:
        version = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", f.read()).group(1)
    assert tepsal.__version__ == version


def test_help_shows_every_name():
    text = pydoc.render_doc(tepsal, renderer=pydoc.plaintext)
    for name in tepsal.__all__:
        obj = getattr(tepsal, name)
        assert obj.__doc__ and obj.__doc__.strip(), name
        assert name in text
    assert "Six-bit text with a 24-bit rotating checksum" in text
    assert str(inspect.signature(tepsal.encode)) == "(data, /, *, crlf=False)"
    assert str(inspect.signature(tepsal.Decoder.update)) == "(self, text, /)"
    assert repr(tepsal.Encoder).startswith("<class 'tepsal.Encoder'")
    assert tepsal.ChecksumError.__module__ == "tepsal"


def test_stubs_name_every_public_name():
    package = os.path.dirname(tepsal.__file__)
    assert os.path.exists(os.path.join(package, "py.typed"))
    with open(os.path.join(package, "__init__.pyi")) as f:
        tree = ast.parse(f.read())
    names = {n.name for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    assert set(tepsal.__all__) <= names
    decoder = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Decoder")
    members = {n.name for n in decoder.body if isinstance(n, ast.FunctionDef)}
    assert {"update", "finish", "eof", "unused_data", "computed", "received"} <= members
