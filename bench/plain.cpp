#include "plain.h"

#include <cmath>
#include <cstring>

// The loops run j, k, i rather than j, i, k so the reference for n = 1024 takes a second,
// not a minute; every element still sees exactly 0.0, then + B(k, j) * A(i, k) for k
// ascending, so the values are those of the j, i, k loop bit for bit.
void plainMul(const double* A, const double* B, double* C, int m, int p, int n) {
  for (int j = 0; j < n; j++) {
    double* c = C + static_cast<size_t>(j) * m;
    for (int i = 0; i < m; i++) c[i] = 0.0;
    for (int k = 0; k < p; k++) {
      const double b = B[k + static_cast<size_t>(j) * p];
      const double* a = A + static_cast<size_t>(k) * m;
      for (int i = 0; i < m; i++) c[i] = b * a[i] + c[i];
    }
  }
}

void plainConv(const double* A, int m, int n, const double* B, int p, int q, double* R) {
  const int rm = m + p - 1;
  const int rn = n + q - 1;
  for (size_t t = 0; t < static_cast<size_t>(rm) * rn; t++) R[t] = 0.0;
  for (int jA = 0; jA < n; jA++)
    for (int iA = 0; iA < m; iA++) {
      const double x = A[iA + static_cast<size_t>(jA) * m];
      for (int jB = 0; jB < q; jB++)
        for (int iB = 0; iB < p; iB++) {
          double& r = R[(iA + iB) + static_cast<size_t>(jA + jB) * rm];
          r = B[iB + static_cast<size_t>(jB) * p] * x + r;
        }
    }
}

namespace {

// 1-based access to an r-row column-major array, as the elimination is written.
struct At1 {
  double* a;
  int rows;
  double& operator()(int i, int j) const { return a[(i - 1) + static_cast<size_t>(j - 1) * rows]; }
};

void swapRows1(At1 m, int cols, int i1, int i2) {
  for (int j = 1; j <= cols; j++) {
    const double t = m(i1, j);
    m(i1, j) = m(i2, j);
    m(i2, j) = t;
  }
}

void swapCols1(At1 m, int rows, int j1, int j2) {
  for (int i = 1; i <= rows; i++) {
    const double t = m(i, j1);
    m(i, j1) = m(i, j2);
    m(i, j2) = t;
  }
}

// The elimination shared by plainGaussJordan (with B) and plainInvert (B null).
bool eliminate(double* Aa, int n, double* Ba, int k) {
  At1 A{Aa, n};
  At1 B{Ba, n};
  std::vector<int> ipiv(n + 1, 0), indxr(n + 1), indxc(n + 1);
  int irow = 0, icol = 0;
  for (int pass = 1; pass <= n; pass++) {
    double big = 0.0;
    for (int i = 1; i <= n; i++) {
      if (ipiv[i] == 1) continue;
      for (int j = 1; j <= n; j++) {
        if (ipiv[j] == 0) {
          if (fabs(A(i, j)) >= big) {
            big = fabs(A(i, j));
            irow = i;
            icol = j;
          }
        } else if (ipiv[j] > 1) {
          return false;
        }
      }
    }
    ++ipiv[icol];
    if (irow != icol) {
      swapRows1(A, n, irow, icol);
      if (Ba) swapRows1(B, k, irow, icol);
    }
    indxr[pass] = irow;
    indxc[pass] = icol;
    if (!(A(icol, icol) != 0.0)) return false;  // exactly zero, or NaN
    const double pivinv = 1.0 / A(icol, icol);
    A(icol, icol) = 1.0;
    for (int l = 1; l <= n; l++) A(icol, l) = A(icol, l) * pivinv;
    if (Ba)
      for (int l = 1; l <= k; l++) B(icol, l) = B(icol, l) * pivinv;
    for (int r = 1; r <= n; r++) {
      if (r == icol) continue;
      const double dum = A(r, icol);
      A(r, icol) = 0.0;
      for (int l = 1; l <= n; l++) A(r, l) = A(r, l) - A(icol, l) * dum;
      if (Ba)
        for (int l = 1; l <= k; l++) B(r, l) = B(r, l) - B(icol, l) * dum;
    }
  }
  for (int l = n; l >= 1; l--)
    if (indxr[l] != indxc[l]) swapCols1(A, n, indxr[l], indxc[l]);
  return true;
}

double sgn(double a, double b) { return b >= 0.0 ? fabs(a) : -fabs(a); }

}  // namespace

bool plainGaussJordan(double* A, int n, double* B, int k) { return eliminate(A, n, B, k); }

bool plainInvert(double* A, int n) { return eliminate(A, n, nullptr, 0); }

double plainSafeHypot(double a, double b) {
  const double p = fabs(a);
  const double q = fabs(b);
  if (p > q) {
    const double r = q / p;
    return p * sqrt(1.0 + r * r);
  }
  if (q == 0.0) return 0.0;
  const double r = p / q;
  return q * sqrt(1.0 + r * r);
}

void plainSvd(const double* A, int m, int n, double* U, double* W, double* V) {
  std::vector<double> work(A, A + static_cast<size_t>(m) * n);
  std::vector<double> wv(n + 1, 0.0), ev(n + 1, 0.0);
  At1 a{work.data(), m};
  At1 v{V, n};
  double* w = wv.data();  // w[1..n]
  double* e = ev.data();  // e[1..n]
  const auto negligible = [](double x, double bound) { return fabs(x) + bound == bound; };

  double g = 0.0, scale = 0.0, bound = 0.0, s, f, h;
  int l = 0;
  // Householder reduction to bidiagonal form.
  for (int i = 1; i <= n; i++) {
    l = i + 1;
    e[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m) {
      for (int k = i; k <= m; k++) scale = scale + fabs(a(k, i));
      if (scale != 0.0) {
        for (int k = i; k <= m; k++) {
          a(k, i) = a(k, i) / scale;
          s = s + a(k, i) * a(k, i);
        }
        f = a(i, i);
        g = -sgn(sqrt(s), f);
        h = f * g - s;
        a(i, i) = f - g;
        for (int j = l; j <= n; j++) {
          s = 0.0;
          for (int k = i; k <= m; k++) s = s + a(k, i) * a(k, j);
          f = s / h;
          for (int k = i; k <= m; k++) a(k, j) = a(k, j) + f * a(k, i);
        }
        for (int k = i; k <= m; k++) a(k, i) = a(k, i) * scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m && i != n) {
      for (int k = l; k <= n; k++) scale = scale + fabs(a(i, k));
      if (scale != 0.0) {
        for (int k = l; k <= n; k++) {
          a(i, k) = a(i, k) / scale;
          s = s + a(i, k) * a(i, k);
        }
        f = a(i, l);
        g = -sgn(sqrt(s), f);
        h = f * g - s;
        a(i, l) = f - g;
        for (int k = l; k <= n; k++) e[k] = a(i, k) / h;
        for (int j = l; j <= m; j++) {
          s = 0.0;
          for (int k = l; k <= n; k++) s = s + a(j, k) * a(i, k);
          for (int k = l; k <= n; k++) a(j, k) = a(j, k) + s * e[k];
        }
        for (int k = l; k <= n; k++) a(i, k) = a(i, k) * scale;
      }
    }
    const double b = fabs(w[i]) + fabs(e[i]);
    if (b > bound) bound = b;
  }
  // Accumulation of the right-hand transformations.
  for (int i = n; i >= 1; i--) {
    if (i < n) {
      if (g != 0.0) {
        for (int j = l; j <= n; j++) v(j, i) = (a(i, j) / a(i, l)) / g;
        for (int j = l; j <= n; j++) {
          s = 0.0;
          for (int k = l; k <= n; k++) s = s + a(i, k) * v(k, j);
          for (int k = l; k <= n; k++) v(k, j) = v(k, j) + s * v(k, i);
        }
      }
      for (int j = l; j <= n; j++) v(i, j) = v(j, i) = 0.0;
    }
    v(i, i) = 1.0;
    g = e[i];
    l = i;
  }
  // Accumulation of the left-hand transformations.
  for (int i = (m < n ? m : n); i >= 1; i--) {
    l = i + 1;
    g = w[i];
    for (int j = l; j <= n; j++) a(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j <= n; j++) {
        s = 0.0;
        for (int k = l; k <= m; k++) s = s + a(k, i) * a(k, j);
        f = (s / a(i, i)) * g;
        for (int k = i; k <= m; k++) a(k, j) = a(k, j) + f * a(k, i);
      }
      for (int j = i; j <= m; j++) a(j, i) = a(j, i) * g;
    } else {
      for (int j = i; j <= m; j++) a(j, i) = 0.0;
    }
    a(i, i) = 1.0 + a(i, i);
  }
  // Diagonalisation of the bidiagonal form.
  for (int k = n; k >= 1; k--) {
    for (int its = 1; its <= 30; its++) {
      bool flag = true;
      int nm = 0;
      for (l = k; l >= 1; l--) {
        nm = l - 1;
        if (negligible(e[l], bound)) {
          flag = false;
          break;
        }
        if (negligible(w[nm], bound)) break;
      }
      double c, sn, x, y, z;
      if (flag) {
        c = 0.0;
        sn = 1.0;
        for (int i = l; i <= k; i++) {
          f = sn * e[i];
          e[i] = c * e[i];
          if (negligible(f, bound)) break;
          g = w[i];
          h = plainSafeHypot(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          sn = -f * h;
          for (int j = 1; j <= m; j++) {
            y = a(j, nm);
            z = a(j, i);
            a(j, nm) = y * c + z * sn;
            a(j, i) = z * c - y * sn;
          }
        }
      }
      z = w[k];
      if (l == k) {
        if (z < 0.0) {
          w[k] = -z;
          for (int j = 1; j <= n; j++) v(j, k) = -v(j, k);
        }
        break;
      }
      x = w[l];
      nm = k - 1;
      y = w[nm];
      g = e[nm];
      h = e[k];
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = plainSafeHypot(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + sgn(g, f))) - h)) / x;
      c = sn = 1.0;
      for (int j = l; j <= nm; j++) {
        const int i = j + 1;
        g = e[i];
        y = w[i];
        h = sn * g;
        g = c * g;
        z = plainSafeHypot(f, h);
        e[j] = z;
        c = f / z;
        sn = h / z;
        f = x * c + g * sn;
        g = g * c - x * sn;
        h = y * sn;
        y = y * c;
        for (int jj = 1; jj <= n; jj++) {
          x = v(jj, j);
          z = v(jj, i);
          v(jj, j) = x * c + z * sn;
          v(jj, i) = z * c - x * sn;
        }
        z = plainSafeHypot(f, h);
        w[j] = z;
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          sn = h * z;
        }
        f = c * g + sn * y;
        x = c * y - sn * g;
        for (int jj = 1; jj <= m; jj++) {
          y = a(jj, j);
          z = a(jj, i);
          a(jj, j) = y * c + z * sn;
          a(jj, i) = z * c - y * sn;
        }
      }
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
  }
  memcpy(U, work.data(), sizeof(double) * static_cast<size_t>(m) * n);
  for (int i = 0; i < n; i++) W[i] = w[i + 1];
}

void plainMat3Mul(const double* A, const double* B, double* C) {
  double t[9];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      t[i + 3 * j] = 0.0;
      for (int k = 0; k < 3; k++) t[i + 3 * j] = t[i + 3 * j] + A[i + 3 * k] * B[k + 3 * j];
    }
  memcpy(C, t, sizeof t);
}

void plainMat4Mul(const double* A, const double* B, double* C) {
  double t[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      t[i + 4 * j] = 0.0;
      for (int k = 0; k < 4; k++) t[i + 4 * j] = t[i + 4 * j] + A[i + 4 * k] * B[k + 4 * j];
    }
  memcpy(C, t, sizeof t);
}

void plainVec3Mul(const double* M, const double* x, double* y) {
  double t[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) t[i] = t[i] + M[i + 3 * k] * x[k];
  memcpy(y, t, sizeof t);
}

namespace {

unsigned le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24;
}

void put16(std::vector<unsigned char>& f, unsigned v) {
  f.push_back(v & 255);
  f.push_back(v >> 8 & 255);
}

void put32(std::vector<unsigned char>& f, unsigned v) {
  put16(f, v & 65535);
  put16(f, v >> 16);
}

}  // namespace

bool plainReadBmp(const std::vector<unsigned char>& file, std::vector<unsigned char>& rgba, int& width,
                  int& height) {
  if (file.size() < 54) return false;
  const int w = static_cast<int>(le32(&file[18]));
  const int h = static_cast<int>(le32(&file[22]));
  const unsigned bits = file[28] | file[29] << 8;
  if (le32(&file[30]) != 0 || bits != 24 || w < 0 || h < 0) return false;
  const size_t pad = (4 - (static_cast<size_t>(w) * 3) % 4) % 4;
  if (file.size() < 54 + (static_cast<size_t>(w) * 3 + pad) * h) return false;
  rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  size_t in = 54, out = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      rgba[out++] = file[in + 2];
      rgba[out++] = file[in + 1];
      rgba[out++] = file[in];
      rgba[out++] = 255;
      in += 3;
    }
    in += pad;
  }
  width = w;
  height = h;
  return true;
}

void plainWriteBmp(const unsigned char* rgba, int width, int height, std::vector<unsigned char>& file) {
  const unsigned pad = (4 - (static_cast<unsigned>(width) * 3) % 4) % 4;
  const unsigned stride = static_cast<unsigned>(width) * 3 + pad;
  file.clear();
  file.push_back('B');
  file.push_back('M');
  put32(file, 54 + height * stride);  // file size
  put16(file, 0);
  put16(file, 0);
  put32(file, 54);  // pixel data offset
  put32(file, 40);  // info header size
  put32(file, width);
  put32(file, height);
  put16(file, 1);   // planes
  put16(file, 24);  // bits per pixel
  put32(file, 0);   // compression
  put32(file, height * stride);
  put32(file, 1);  // pixels per metre, both directions
  put32(file, 1);
  put32(file, 0);
  put32(file, 0);
  size_t in = 0;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      file.push_back(rgba[in + 2]);
      file.push_back(rgba[in + 1]);
      file.push_back(rgba[in]);
      in += 4;
    }
    for (unsigned k = 0; k < pad; k++) file.push_back(0);
  }
}
