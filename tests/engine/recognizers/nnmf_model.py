"""Float32 numpy model of the activation updates: a beta-divergence with
beta = 2/3, a sparsity regulariser by kind, a co-activation penalty and a
continuity term, by multiplicative updates of the activations only.

Usage: nnmf_model.py FOLDER. Every FOLDER/case_* holds params.txt
("iterations tolerance kind sparsity coactivation continuity alpha points
atoms"), x.f32, h.f32, dictionary.f32 (atoms rows of points) and state.f32;
the model writes h_out.f32 and cost.f32 there."""
import pathlib
import sys

import numpy as np

f32 = np.float32
EPS = f32(2.0 ** -23)
FLOOR = f32(2.0 ** -46)


def model_spectrum(dictionary, h):
    return np.maximum(dictionary.T.astype(f32) @ h, FLOOR).astype(f32)


def cost(x, y, h, state, kind, ws, wc, wt):
    dv = np.sum(np.power(np.power(y, f32(0.3333333)), f32(2))
                + f32(2) * x * np.power(y, f32(-0.3333333))
                - f32(3) * np.power(x, f32(0.6666667)), dtype=f32)
    total = dv
    l1 = np.sum(h, dtype=f32)
    l2 = np.sqrt(np.sum(h * h, dtype=f32))
    if ws > 0:
        if kind == 2:
            r = np.sum((h / l1) * np.log(l1 / h), dtype=f32)
        elif kind == 3:
            r = l1 - l2
        else:
            r = l1
        total = total + ws * r
    if wc > 0:
        total = total + wc * np.sum(np.triu(np.outer(h, h), 1), dtype=f32)
    if wt > 0:
        total = total + wt * f32(0.5) * np.sum((h - state) ** 2, dtype=f32)
    return f32(total), l1, l2


def factorise(params, x, h, dictionary, state):
    iterations = int(params[0])
    tolerance = f32(params[1])
    kind = int(params[2])
    sparsity, coactivation, continuity, alpha = (f32(v) for v in params[3:7])
    scale = np.power(np.sum(np.power(x, f32(0.6666667)), dtype=f32), f32(1.5))
    ws, wc, wt = sparsity * scale, coactivation * scale, continuity * scale
    y = model_spectrum(dictionary, h)
    f_old, l1, l2 = cost(x, y, h, state, kind, ws, wc, wt)
    f_new = f_old
    for _ in range(max(iterations, 0)):
        u = np.power(y, f32(-0.3333333))
        v = x * u / y
        numerator = (dictionary @ v).astype(f32)
        denominator = (dictionary @ u).astype(f32)
        if ws > 0:
            if kind == 2:
                denominator = denominator + ws * np.log(l1 / h)
            elif kind == 3:
                numerator = numerator + ws * h / l2
                denominator = denominator + ws
            else:
                denominator = denominator + ws
        if wc > 0:
            denominator = denominator + wc * (l1 - h)
        if wt > 0:
            g = (f32(1) - alpha) * wt
            numerator = numerator + g * state
            denominator = denominator + g * h
        h = np.clip(h * (numerator + EPS) / (denominator + EPS), EPS, f32(1)).astype(f32)
        y = model_spectrum(dictionary, h)
        f_new, l1, l2 = cost(x, y, h, state, kind, ws, wc, wt)
        if tolerance > abs(f32(1) - f_new / f_old):
            break
        f_old = f_new
    return h, f_new


def main():
    for case in sorted(pathlib.Path(sys.argv[1]).glob("case_*")):
        params = (case / "params.txt").read_text().split()
        points, atoms = int(params[7]), int(params[8])
        read = lambda name: np.fromfile(case / name, dtype=f32)
        dictionary = read("dictionary.f32").reshape(atoms, points)
        h, total = factorise(params, read("x.f32"), read("h.f32"), dictionary, read("state.f32"))
        h.astype(f32).tofile(case / "h_out.f32")
        np.array([total], dtype=f32).tofile(case / "cost.f32")


if __name__ == "__main__":
    main()
