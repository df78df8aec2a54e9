"""The library through its C interface (ctypes): a whole stereo stream in, the aligned output
back. A fresh engine per stream, so no item inherits another's state."""
import ctypes

import numpy as np

OK = 0


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        p = ctypes.c_void_p
        i32 = ctypes.c_int32
        self.lib.pelvar_create.argtypes = [ctypes.POINTER(p)]
        self.lib.pelvar_destroy.argtypes = [p]
        self.lib.pelvar_init.argtypes = [p, i32]
        self.lib.pelvar_set_level.argtypes = [p, ctypes.c_float]
        self.lib.pelvar_set_mode.argtypes = [p, i32]
        self.lib.pelvar_delay.argtypes = [p, ctypes.POINTER(i32)]
        self.lib.pelvar_process.argtypes = [p, ctypes.POINTER(ctypes.c_int16), i32,
                                            ctypes.POINTER(ctypes.c_int16), i32,
                                            ctypes.POINTER(i32)]

    def process(self, left, right, rate, mode, strength):
        """Float channels (full scale 1) through one engine; returns both channels of the
        output, aligned with the input and of the same length."""
        engine = ctypes.c_void_p()
        if self.lib.pelvar_create(ctypes.byref(engine)) != OK:
            raise MemoryError("pelvar_create")
        try:
            if self.lib.pelvar_init(engine, rate) != OK:
                raise RuntimeError("pelvar_init")
            if self.lib.pelvar_set_mode(engine, mode) != OK:
                raise ValueError(f"the library refuses mode {mode}")
            self.lib.pelvar_set_level(engine, strength)
            delay = ctypes.c_int32()
            self.lib.pelvar_delay(engine, ctypes.byref(delay))
            n = len(left)
            tail = 8192  # more than the engine holds back
            pairs = np.zeros((n + tail, 2), dtype=np.int16)
            pairs[:n, 0] = np.clip(np.round(left * 32767), -32768, 32767)
            pairs[:n, 1] = np.clip(np.round(right * 32767), -32768, 32767)
            out = np.zeros_like(pairs)
            got = ctypes.c_int32()
            i16 = ctypes.POINTER(ctypes.c_int16)
            status = self.lib.pelvar_process(engine, pairs.ctypes.data_as(i16), n + tail,
                                             out.ctypes.data_as(i16), n + tail,
                                             ctypes.byref(got))
            if status != OK or got.value < n + delay.value:
                raise RuntimeError("pelvar_process")
            aligned = out[delay.value:delay.value + n].astype(np.float64) / 32767
            return aligned[:, 0], aligned[:, 1]
        finally:
            self.lib.pelvar_destroy(engine)
