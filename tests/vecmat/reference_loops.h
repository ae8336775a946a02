// Plain loops for Matrx's products, convolution, elimination and decomposition, written
// element by element in the documented operation order. The library's blocked and
// vectorised versions must give the same bits.
#ifndef VORN_TESTS_REFERENCE_LOOPS_H
#define VORN_TESTS_REFERENCE_LOOPS_H

#include <cmath>
#include <vector>

#include "vornvecmat.h"

namespace ref {

// C = A * B: sum = B(k, j) * A(i, k) + sum, k ascending from 0.0.
inline void mul(Matrx& C, const Matrx& A, const Matrx& B) {
  // C must be a different object from A and B, because it is resized and written while both are
  // still being read.
  C.resize(A.getYsize(), B.getXsize());
  for (int j = 0; j < B.getXsize(); j++)
    for (int i = 0; i < A.getYsize(); i++) {
      double sum = 0.0;
      // Rounding makes the order of additions visible: 1e16, 1, -1e16 summed in this order gives
      // 0, but 1 if the 1 came last. B's row count bounds k, so A needs at least that many
      // columns.
      for (int k = 0; k < B.getYsize(); k++) sum = B.get(k, j) * A.get(i, k) + sum;
      C.put(i, j, sum);
    }
}

// Full 2-D convolution, accumulated A element by A element as addAt.
inline void conv(Matrx& R, const Matrx& A, const Matrx& B) {
  const int m = A.getYsize(), n = A.getXsize(), p = B.getYsize(), q = B.getXsize();
  // Index sums iA + iB run from 0 to m + p - 2, hence the minus one: a 3 x 3 with a 2 x 2 gives 4
  // x 4.
  R.resize(m + p - 1, n + q - 1);
  for (int j = 0; j < R.getXsize(); j++)
    for (int i = 0; i < R.getYsize(); i++) R.put(i, j, 0.0);
  for (int jA = 0; jA < n; jA++)
    for (int iA = 0; iA < m; iA++) {
      const double x = A.get(iA, jA);
      // Each element of A adds a scaled copy of B at offset (iA, jA). A cell therefore collects
      // its terms by ascending column of A, then ascending row, which fixes the rounding.
      for (int jB = 0; jB < q; jB++)
        for (int iB = 0; iB < p; iB++) R.addAt(iA + iB, jA + jB, B.get(iB, jB) * x);
    }
}

inline void swapRows1(Matrx& M, int r1, int r2) {
  for (int j = 1; j <= M.getXsize(); j++) {
    const double t = M.get1(r1, j);
    M.put1(r1, j, M.get1(r2, j));
    M.put1(r2, j, t);
  }
}

inline void swapCols1(Matrx& M, int c1, int c2) {
  for (int i = 1; i <= M.getYsize(); i++) {
    const double t = M.get1(i, c1);
    M.put1(i, c1, M.get1(i, c2));
    M.put1(i, c2, t);
  }
}

// Gauss-Jordan with full pivoting, row by row; B may be null (inversion). Singular input
// returns false at the same points as the library (a pass without any candidate, or a zero
// or NaN pivot).
inline bool gaussJordan(Matrx& A, Matrx* B) {
  // A must be square and B, when given, must have n rows, since the same index runs over the rows
  // and columns of A and the rows of B.
  const int n = A.getXsize();
  const int k = B ? B->getXsize() : 0;
  // ipiv[c] becomes 1 once column c has supplied a pivot, which also retires row c because the
  // pivot is swapped onto the diagonal. Slot 0 stays unused, so indices match get1.
  std::vector<int> ipiv(n + 1, 0), indxr(n + 1), indxc(n + 1);
  for (int pass = 1; pass <= n; pass++) {
    double big = 0.0;
    int irow = 0, icol = 0;
    for (int i = 1; i <= n; i++) {
      if (ipiv[i] == 1) continue;
      // With >= the last of equal magnitudes wins: in a 2 x 2 of ones and minus ones the first
      // pivot is (2, 2). A zero also qualifies against the initial 0.0.
      for (int j = 1; j <= n; j++)
        if (ipiv[j] == 0 && fabs(A.get1(i, j)) >= big) {
          big = fabs(A.get1(i, j));
          irow = i;
          icol = j;
        }
    }
    // Only NaN fails the >= test against 0.0, so icol is still 0 when every element left to search
    // is NaN.
    if (icol == 0) return false;
    ipiv[icol]++;
    if (irow != icol) {
      swapRows1(A, irow, icol);
      if (B) swapRows1(*B, irow, icol);
    }
    indxr[pass] = irow;
    indxc[pass] = icol;
    const double piv = A.get1(icol, icol);
    // Returning here leaves A and B partly reduced, with the column exchanges not undone.
    if (piv == 0.0 || piv != piv) return false;
    const double pivinv = 1.0 / piv;
    // The inverse grows in A's own storage: the pivot becomes 1.0 before its row is scaled, so it
    // ends as pivinv. A 1 x 1 matrix holding 4 goes to 1, then to 0.25.
    A.put1(icol, icol, 1.0);
    for (int l = 1; l <= n; l++) A.put1(icol, l, A.get1(icol, l) * pivinv);
    for (int l = 1; l <= k; l++) B->put1(icol, l, B->get1(icol, l) * pivinv);
    for (int r = 1; r <= n; r++) {
      if (r == icol) continue;
      // The multiplier is saved before its cell is cleared. The loop over l then leaves -pivinv *
      // dum there, which is the inverse's entry and not a zero.
      const double dum = A.get1(r, icol);
      A.put1(r, icol, 0.0);
      for (int l = 1; l <= n; l++) A.put1(r, l, A.get1(r, l) - A.get1(icol, l) * dum);
      for (int l = 1; l <= k; l++) B->put1(r, l, B->get1(r, l) - B->get1(icol, l) * dum);
    }
  }
  // Row exchanges made on A show up as column exchanges in its inverse, so they are undone on
  // columns, last one first. B needs no such step.
  for (int pass = n; pass >= 1; pass--)
    if (indxr[pass] != indxc[pass]) swapCols1(A, indxr[pass], indxc[pass]);
  return true;
}

// A y of -0.0 counts as positive, because -0.0 >= 0.0 is true.
inline double sgn(double x, double y) { return y >= 0.0 ? fabs(x) : -fabs(x); }

// Dividing the smaller magnitude by the larger keeps the squares from overflowing: 3 and 4 give 4
// * sqrt(1 + 0.5625) = 5. Two zeros return at the q test, before 0 / 0 could arise.
inline double hypot2(double a, double b) {
  const double p = fabs(a), q = fabs(b);
  if (p > q) return p * sqrt(1.0 + (q / p) * (q / p));
  if (q == 0.0) return 0.0;
  return q * sqrt(1.0 + (p / q) * (p / q));
}

// The decomposition, loop by loop through get1/put1. Returns false when some value did
// not converge in 30 iterations.
inline bool svd(const Matrx& In, Matrx& U, Matrx& W, Matrx& V) {
  Matrx a, w, e;
  a.copy(In);
  const int m = a.getYsize(), n = a.getXsize();
  V.resize(n, n);
  e.resize(1, n);
  w.resize(n, 1);
  auto W1 = [&](int i) { return w.get1(i, 1); };
  auto E1 = [&](int i) { return e.get1(1, i); };
  auto setW = [&](int i, double v) { w.put1(i, 1, v); };
  auto setE = [&](int i, double v) { e.put1(1, i, v); };
  double g = 0.0, scale = 0.0, bound = 0.0, f, h, s, c, x, y, z;
  int l = 1, nm = 0;
  // Householder reflections from the left and right alternate to make a bidiagonal, with w as the
  // diagonal and e as the superdiagonal. The reflection vectors stay in a for the accumulation
  // loops further down.
  for (int i = 1; i <= n; i++) {
    l = i + 1;
    // This g and scale come from the row step of the previous pass, so e(1) is 0.
    setE(i, scale * g);
    g = s = scale = 0.0;
    if (i <= m) {
      for (int k = i; k <= m; k++) scale = scale + fabs(a.get1(k, i));
      if (scale != 0.0) {
        for (int k = i; k <= m; k++) {
          a.put1(k, i, a.get1(k, i) / scale);
          s = s + a.get1(k, i) * a.get1(k, i);
        }
        f = a.get1(i, i);
        // Giving g the sign opposite to f makes f - g add magnitudes without cancellation. For a
        // column (3, 4), scale is 7, f is 3/7 and g is -5/7, so w becomes -5 up to rounding.
        g = -sgn(sqrt(s), f);
        h = f * g - s;
        a.put1(i, i, f - g);
        for (int j = l; j <= n; j++) {
          s = 0.0;
          for (int k = i; k <= m; k++) s = s + a.get1(k, i) * a.get1(k, j);
          f = s / h;
          for (int k = i; k <= m; k++) a.put1(k, j, a.get1(k, j) + f * a.get1(k, i));
        }
        for (int k = i; k <= m; k++) a.put1(k, i, a.get1(k, i) * scale);
      }
    }
    setW(i, scale * g);
    g = s = scale = 0.0;
    if (i <= m && i != n) {
      for (int k = l; k <= n; k++) scale = scale + fabs(a.get1(i, k));
      if (scale != 0.0) {
        for (int k = l; k <= n; k++) {
          a.put1(i, k, a.get1(i, k) / scale);
          s = s + a.get1(i, k) * a.get1(i, k);
        }
        f = a.get1(i, l);
        g = -sgn(sqrt(s), f);
        h = f * g - s;
        a.put1(i, l, f - g);
        // The tail of e serves as scratch space here; each slot gets its real value when i reaches
        // it.
        for (int k = l; k <= n; k++) setE(k, a.get1(i, k) / h);
        for (int j = l; j <= m; j++) {
          s = 0.0;
          for (int k = l; k <= n; k++) s = s + a.get1(j, k) * a.get1(i, k);
          for (int k = l; k <= n; k++) a.put1(j, k, a.get1(j, k) + s * E1(k));
        }
        for (int k = l; k <= n; k++) a.put1(i, k, a.get1(i, k) * scale);
      }
    }
    const double t = fabs(W1(i)) + fabs(E1(i));
    // The largest |w| + |e| is the yardstick by which neg later judges an element negligible.
    bound = bound > t ? bound : t;
  }
  // V is built from the last reflection back to the first. At each step g and l still hold the
  // values set by the step for i + 1.
  for (int i = n; i >= 1; i--) {
    if (i < n) {
      if (g != 0.0) {
        // Dividing twice avoids forming the product a(i, l) * g, which could underflow.
        for (int j = l; j <= n; j++) V.put1(j, i, (a.get1(i, j) / a.get1(i, l)) / g);
        for (int j = l; j <= n; j++) {
          s = 0.0;
          for (int k = l; k <= n; k++) s = s + a.get1(i, k) * V.get1(k, j);
          for (int k = l; k <= n; k++) V.put1(k, j, V.get1(k, j) + s * V.get1(k, i));
        }
      }
      for (int j = l; j <= n; j++) {
        V.put1(i, j, 0.0);
        V.put1(j, i, 0.0);
      }
    }
    V.put1(i, i, 1.0);
    g = E1(i);
    l = i;
  }
  for (int i = (m < n ? m : n); i >= 1; i--) {
    l = i + 1;
    g = W1(i);
    // This wipes the row reflection stored right of the diagonal, so V has to be finished before
    // this loop starts.
    for (int j = l; j <= n; j++) a.put1(i, j, 0.0);
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j <= n; j++) {
        s = 0.0;
        for (int k = l; k <= m; k++) s = s + a.get1(k, i) * a.get1(k, j);
        f = (s / a.get1(i, i)) * g;
        for (int k = i; k <= m; k++) a.put1(k, j, a.get1(k, j) + f * a.get1(k, i));
      }
      for (int j = i; j <= m; j++) a.put1(j, i, a.get1(j, i) * g);
    } else {
      for (int j = i; j <= m; j++) a.put1(j, i, 0.0);
    }
    a.addAt1(i, i, 1.0);
  }
  // A value is negligible when adding it to bound changes nothing: with bound 1, 1e-17 is and
  // 1e-15 is not.
  auto neg = [&](double v) { return fabs(v) + bound == bound; };
  bool ok = true;
  for (int k = n; k >= 1; k--) {
    int its;
    for (its = 1; its <= 30; its++) {
      bool flag = true;
      // The scan looks upwards for the top of an unreduced block. A negligible e(l) ends it
      // cleanly, while a negligible w(l - 1) leaves flag set so that e(l) is rotated away first.
      // Testing l == 1 first keeps W1(0) from being read.
      for (l = k; l >= 1; l--) {
        nm = l - 1;
        if (l == 1 || neg(E1(l))) {
          flag = false;
          break;
        }
        if (neg(W1(nm))) break;
      }
      if (flag) {
        c = 0.0;
        s = 1.0;
        for (int i = l; i <= k; i++) {
          f = s * E1(i);
          setE(i, c * E1(i));
          if (neg(f)) break;
          g = W1(i);
          h = hypot2(f, g);
          setW(i, h);
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          for (int j = 1; j <= m; j++) {
            y = a.get1(j, nm);
            z = a.get1(j, i);
            a.put1(j, nm, y * c + z * s);
            a.put1(j, i, z * c - y * s);
          }
        }
      }
      z = W1(k);
      if (l == k) {
        // Singular values are made non-negative; negating the matching column of V keeps the
        // product U * W * V^T unchanged.
        if (z < 0.0) {
          setW(k, -z);
          for (int j = 1; j <= n; j++) V.put1(j, k, -V.get1(j, k));
        }
        break;
      }
      x = W1(l);
      nm = k - 1;
      y = W1(nm);
      g = E1(nm);
      h = E1(k);
      // The shift comes from the lowest 2 x 2 part of the block and speeds up the convergence of
      // e(k) to zero.
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = hypot2(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + sgn(g, f))) - h)) / x;
      c = s = 1.0;
      // One implicit QR sweep: each rotation of columns j and i in V creates an element off the
      // bidiagonal, which the following rotation, applied to a, removes.
      for (int j = l; j <= nm; j++) {
        const int i = j + 1;
        g = E1(i);
        y = W1(i);
        h = s * g;
        g = c * g;
        z = hypot2(f, h);
        setE(j, z);
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        for (int jj = 1; jj <= n; jj++) {
          x = V.get1(jj, j);
          z = V.get1(jj, i);
          V.put1(jj, j, x * c + z * s);
          V.put1(jj, i, z * c - x * s);
        }
        z = hypot2(f, h);
        setW(j, z);
        // When z is 0 the rotation is arbitrary, so c and s keep their earlier values and no
        // division by zero occurs.
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 1; jj <= m; jj++) {
          y = a.get1(jj, j);
          z = a.get1(jj, i);
          a.put1(jj, j, y * c + z * s);
          a.put1(jj, i, z * c - y * s);
        }
      }
      setE(l, 0.0);
      setE(k, f);
      setW(k, x);
    }
    // A converged value leaves by break with its at most 30; only an exhausted loop reaches 31.
    // The remaining values are still processed, and the outputs are filled either way.
    if (its > 30) ok = false;
  }
  U.copy(a);
  W.copy(w);
  return ok;
}

}  // namespace ref

#endif  // VORN_TESTS_REFERENCE_LOOPS_H
