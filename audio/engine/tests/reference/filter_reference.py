#!/usr/bin/python3
"""Writes filter_reference.inc: reference coefficients and magnitude
responses for the filter plug-ins' tests, computed with SciPy.

Run with Debian's python3 and python3-scipy:
    /usr/bin/python3 audio/engine/tests/reference/filter_reference.py
The tests read the written file; they do not need SciPy.

Rows, one macro per filter family:
  IIR2_ROW(kind, frequency, gain, q, bandwidth, b0, b1, b2, a1, a2, dB at PROBES...)
    kind 0 low-pass, 1 high-pass, 2 band-pass, 3 low shelf, 4 high shelf,
    5 peaking; coefficients normalised by a0 from the cookbook formulas at
    the single-precision angle the plug-ins use; the response is that of the
    design rounded to floats, through freqz.
  FIR64_ROW(kind, frequency, bandwidth, h0 ... h64)
    kind 0 low-pass, 1 high-pass, 2 band-pass; firwin(65, ..., window
    'hamming', scale=False).
  BUTTERWORTH_ROW(kind, order, frequency, b0..b4, a0..a4, dB at PROBES...)
    kind 0 low-pass, 1 high-pass; butter(order, frequency); the response is
    that of the design rounded to floats.
"""

import math
import os

import numpy as np
from scipy import signal

RATE = 48000.0
IIR2_PROBES = (400.0, 1500.0, 6000.0, 16000.0)
BUTTERWORTH_PROBES = (2500.0, 6000.0, 12000.0, 18000.0)

F32 = np.float32
PI32 = F32(3.1415927)
W_LOW = F32(PI32 * F32(0.001))
W_HIGH = F32(PI32 * F32(0.999))


def angle(frequency):
    """float(2 pi f / rate) with 2 pi as the float 6.2831855, in floats."""
    return F32(F32(F32(6.2831855) * F32(frequency)) / F32(RATE))


def limit(x, low, high):
    return min(max(x, low), high)


def cookbook(kind, frequency, gain, q, bandwidth):
    w = angle(frequency)
    if kind == 0:
        w = max(w, W_LOW)
    elif kind == 1:
        w = min(w, W_HIGH)
    elif kind == 3:
        w = min(w, W_HIGH)
    elif kind == 4:
        w = max(w, W_LOW)
    else:
        w = limit(w, W_LOW, W_HIGH)
    sw = float(F32(math.sin(float(w))))
    cw = float(F32(math.cos(float(w))))
    if kind in (0, 1):
        alpha = sw / 2.0
        a = (1.0 + alpha, -2.0 * cw, 1.0 - alpha)
        if kind == 0:
            b = ((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0)
        else:
            b = ((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0)
    elif kind == 2:
        wb = max(angle(bandwidth), W_LOW)
        band_q = min(F32(w / wb), F32(20.0))
        alpha = sw / (2.0 * float(band_q))
        a = (1.0 + alpha, -2.0 * cw, 1.0 - alpha)
        b = (alpha, 0.0, -alpha)
    elif kind == 5:
        big_a = math.sqrt(float(F32(gain)))
        alpha = sw / (2.0 * float(F32(limit(q, 0.2, 20.0))))
        a = (1.0 + alpha / big_a, -2.0 * cw, 1.0 - alpha / big_a)
        b = (1.0 + alpha * big_a, -2.0 * cw, 1.0 - alpha * big_a)
    else:
        big_a = math.sqrt(float(F32(gain)))
        alpha = sw / 1.414214
        root = 2.0 * math.sqrt(big_a) * alpha
        if kind == 3:
            a = ((big_a + 1) + (big_a - 1) * cw + root, -2.0 * ((big_a - 1) + (big_a + 1) * cw),
                 (big_a + 1) + (big_a - 1) * cw - root)
            b = (big_a * ((big_a + 1) - (big_a - 1) * cw + root), 2.0 * big_a * ((big_a - 1) - (big_a + 1) * cw),
                 big_a * ((big_a + 1) - (big_a - 1) * cw - root))
        else:
            a = ((big_a + 1) - (big_a - 1) * cw + root, 2.0 * ((big_a - 1) - (big_a + 1) * cw),
                 (big_a + 1) - (big_a - 1) * cw - root)
            b = (big_a * ((big_a + 1) + (big_a - 1) * cw + root), -2.0 * big_a * ((big_a - 1) + (big_a + 1) * cw),
                 big_a * ((big_a + 1) + (big_a - 1) * cw - root))
    b = [x / a[0] for x in b]
    a = [1.0, a[1] / a[0], a[2] / a[0]]
    return b, a


def response_db(b, a, probes):
    """Magnitude of the float-rounded design at the probe frequencies."""
    b32 = np.array(b, dtype=np.float32).astype(np.float64)
    a32 = np.array(a, dtype=np.float32).astype(np.float64)
    _, h = signal.freqz(b32, a32, worN=np.array(probes), fs=RATE)
    return [20.0 * math.log10(abs(x)) for x in h]


def numbers(values):
    return ", ".join("%.10g" % v for v in values)


IIR2_CASES = (
    # kind, frequency, gain, q, bandwidth
    (0, 1000.0, 1.0, 0.0, 0.0),
    (0, 5000.0, 1.0, 0.0, 0.0),
    (0, 15000.0, 1.0, 0.0, 0.0),
    (1, 300.0, 1.0, 0.0, 0.0),
    (1, 3000.0, 1.0, 0.0, 0.0),
    (1, 24000.0, 1.0, 0.0, 0.0),
    (2, 2000.0, 1.0, 0.0, 500.0),
    (2, 8000.0, 1.0, 0.0, 1000.0),
    (2, 12000.0, 1.0, 0.0, 24000.0),
    (3, 500.0, 4.0, 0.0, 0.0),
    (3, 3000.0, 0.25, 0.0, 0.0),
    (4, 4000.0, 2.0, 0.0, 0.0),
    (4, 10000.0, 0.1, 0.0, 0.0),
    (5, 1000.0, 2.0, 3.0, 0.0),
    (5, 6000.0, 0.5, 10.0, 0.0),
    (5, 2000.0, 2.0, 50.0, 0.0),
)

FIR64_CASES = (
    # kind, frequency, bandwidth
    (0, 12000.0, 0.0),
    (0, 3000.0, 0.0),
    (1, 6000.0, 0.0),
    (1, 15000.0, 0.0),
    (2, 4000.0, 2000.0),
    (2, 12000.0, 8000.0),
)

BUTTERWORTH_ORDERS = (1, 2, 3, 4)
BUTTERWORTH_FREQUENCIES = (1000.0, 4800.0, 12000.0, 20000.0)


def main():
    lines = ["// Written by filter_reference.py with SciPy %s; do not edit." % __import__("scipy").__version__]
    for kind, frequency, gain, q, bandwidth in IIR2_CASES:
        b, a = cookbook(kind, frequency, gain, q, bandwidth)
        db = response_db(b, a, IIR2_PROBES)
        lines.append("IIR2_ROW(%d, %s, %s, %s)" % (kind, numbers((frequency, gain, q, bandwidth)),
                                                  numbers(b + a[1:]), numbers(db)))
    for kind, frequency, bandwidth in FIR64_CASES:
        nyquist = RATE / 2.0
        if kind == 0:
            taps = signal.firwin(65, frequency, window="hamming", scale=False, fs=RATE)
        elif kind == 1:
            taps = signal.firwin(65, frequency, window="hamming", scale=False, pass_zero=False, fs=RATE)
        else:
            edges = [frequency - bandwidth / 2.0, min(frequency + bandwidth / 2.0, nyquist)]
            taps = signal.firwin(65, edges, window="hamming", scale=False, pass_zero=False, fs=RATE)
        lines.append("FIR64_ROW(%d, %s, %s)" % (kind, numbers((frequency, bandwidth)), numbers(taps)))
    for kind, btype in ((0, "lowpass"), (1, "highpass")):
        for order in BUTTERWORTH_ORDERS:
            for frequency in BUTTERWORTH_FREQUENCIES:
                b, a = signal.butter(order, frequency, btype=btype, fs=RATE)
                b = list(b) + [0.0] * (5 - len(b))
                a = list(a) + [0.0] * (5 - len(a))
                db = response_db(b, a, BUTTERWORTH_PROBES)
                lines.append("BUTTERWORTH_ROW(%d, %d, %s, %s, %s)" % (kind, order, numbers((frequency,)),
                                                                      numbers(b + a), numbers(db)))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "filter_reference.inc")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
