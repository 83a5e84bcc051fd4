import io
import os
from typing import Literal


__version__: str
__all__: list[str]

CHUNK: int

_BytesLike = bytes | bytearray | memoryview  # and any other contiguous buffer
_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

class Error(ValueError):
    data: bytes
    computed: int
    received: int | None

class ChecksumError(Error):
    received: int

class TruncatedError(Error):
    received: None

def encode(data: _BytesLike, /, *, crlf: bool = ...) -> bytes: ...
def decode(text: _BytesLike | str, /) -> bytes: ...

class Encoder:
    def __init__(self, *, crlf: bool = ...) -> None: ...
    def update(self, data: _BytesLike, /) -> bytes: ...
    def finish(self) -> bytes: ...

class Decoder:
    def __init__(self) -> None: ...
    def update(self, text: _BytesLike | str, /) -> bytes: ...
    def finish(self) -> bytes: ...
    @property
    def eof(self) -> bool: ...
    @property
    def unused_data(self) -> bytes: ...
    @property
    def computed(self) -> int: ...
    @property
    def received(self) -> int | None: ...

class TepsalFile(io.BufferedIOBase):
    mode: Literal["rb", "wb"]
    name: str
    def __init__(
        self, file: _Path | io.IOBase, mode: str = ..., *, crlf: bool = ...
    ) -> None: ...
    def read(self, size: int | None = ..., /) -> bytes: ...
    def read1(self, size: int = ..., /) -> bytes: ...
    def peek(self, size: int = ..., /) -> bytes: ...
    def write(self, data: _BytesLike, /) -> int: ...  # type: ignore[override]

def open(
    file: _Path | io.IOBase,
    mode: Literal["r", "rb", "w", "wb", "x", "xb"] = ...,
    *,
    crlf: bool = ...,
) -> TepsalFile: ...
