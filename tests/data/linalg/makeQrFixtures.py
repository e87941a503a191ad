#!/usr/bin/python3
"""Writes qrFixtures.txt: reference answers of NumPy for the QR solver tests.

Run once with Debian's /usr/bin/python3 (it has NumPy) from this folder:
    /usr/bin/python3 makeQrFixtures.py
The tests compare the QR solves with these numbers; regenerate only when a
case is added. Each case factors M = A^T (r rows = variables, c columns =
constraints) and records, besides M and the right-hand sides:
  x_lstsq     numpy.linalg.lstsq(M, b) (the minimum-norm least-squares x)
  res_lstsq   ||M x_lstsq - b||
  d_minnorm   pinv(A) v        (minimum-norm d with A d = v; v in range(A))
  p_null      (I - pinv(A) A) w (projection of w onto null(A))
  y_normal    solve(A A^T, u)  (only when A has full row rank)
  rank        numpy.linalg.matrix_rank(M)
Lines read "key count values...", a case starts with "case name".
"""
import numpy as np

rng = np.random.default_rng(20240611)


def emit(out, key, values):
    values = np.atleast_1d(np.asarray(values, dtype=float)).ravel(order="F")
    out.write(f"{key} {values.size} " + " ".join(repr(float(x)) for x in values) + "\n")


def case(out, name, M):
    r, c = M.shape
    A = M.T
    b = rng.standard_normal(r)
    x, *_ = np.linalg.lstsq(M, b, rcond=None)
    v = A @ rng.standard_normal(r)  # consistent: v lies in range(A)
    w = rng.standard_normal(r)
    out.write(f"case {name}\n")
    out.write(f"dims 2 {r} {c}\n")
    emit(out, "M", M)  # column-major, leading dimension r
    emit(out, "b", b)
    emit(out, "x_lstsq", x)
    emit(out, "res_lstsq", np.linalg.norm(M @ x - b))
    emit(out, "v", v)
    emit(out, "d_minnorm", np.linalg.pinv(A) @ v)
    emit(out, "w", w)
    emit(out, "p_null", w - np.linalg.pinv(A) @ (A @ w))
    rank = np.linalg.matrix_rank(M)
    out.write(f"rank 1 {rank}\n")
    if rank == c:
        u = rng.standard_normal(c)
        emit(out, "u", u)
        emit(out, "y_normal", np.linalg.solve(A @ A.T, u))


with open("qrFixtures.txt", "w") as out:
    # Full column rank, more variables than constraints (the usual Jacobian).
    case(out, "tall_full_rank", rng.standard_normal((7, 3)))
    # Square and well conditioned.
    case(out, "square", rng.standard_normal((4, 4)) + 4 * np.eye(4))
    # Rank 2 with 4 constraints: two constraints repeat combinations of the others.
    U = rng.standard_normal((6, 2))
    case(out, "rank_deficient", U @ rng.standard_normal((2, 4)))
    # More constraints than variables: rank 3 at most.
    case(out, "wide", rng.standard_normal((3, 5)))
