// linear-solve: solve A x = b and invert A with Gauss-Jordan elimination.
//
// Matrx::gaussJordan(A, B) works in place on both of its arguments: A (n x n) becomes its
// inverse and B (n x k) the solution X of A X = B, one column of X for each column of B.
// Matrx::invert() does the same elimination on the matrix it is called on, without a
// right-hand side. Both pivot on the largest remaining entry (full pivoting) and return
// false for a singular matrix, which has no inverse; the matrices are then left part-way
// through the elimination, so keep a copy of anything you still need.
//
// Every result is checked by multiplying back: A x should give b, and A A^-1 the identity.
#include <cmath>
#include <cstdio>

#include "no_arguments.h"
#include "vornvecmat.h"

// The largest |M(i, j) - R(i, j)|: how far a product lands from what it should be.
static double largestDifference(const Matrx& M, const Matrx& R) {
  double d = 0.0;
  for (int i = 0; i < M.getYsize(); i++)
    for (int j = 0; j < M.getXsize(); j++) d = std::fmax(d, std::fabs(M.get(i, j) - R.get(i, j)));
  return d;
}

static void solveAndInvert() {
  printf("== A regular system ==\n");
  // 2x +  y -  z =   8
  // -3x - y + 2z = -11
  // -2x + y + 2z =  -3
  Matrx A;
  A.resize(3, 3);
  A.setRow(0, 2.0, 1.0, -1.0);  // setRow reads doubles: write 1.0, never 1
  A.setRow(1, -3.0, -1.0, 2.0);
  A.setRow(2, -2.0, 1.0, 2.0);
  Matrx b;
  b.resize(3, 1);
  b.setCol(0, 8.0, -11.0, -3.0);
  A.print("A");
  b.print("b");

  // gaussJordan overwrites its arguments: hand it copies and keep A and b for the checks.
  Matrx inverse = A;
  Matrx x = b;
  if (!Matrx::gaussJordan(inverse, x)) {
    printf("A is singular\n");
    return;
  }
  x.print("x, the solution of A x = b");
  inverse.print("A^-1, from gaussJordan");

  Matrx Ax;
  Ax.mul(A, x);
  printf("\nlargest |A x - b|: %.1e\n", largestDifference(Ax, b));

  // invert() alone gives the same inverse: the elimination is the same.
  Matrx again = A;
  again.invert();
  printf("invert() gives the same inverse: %s\n", again.isEqual(inverse, 0.0) ? "yes" : "no");

  Matrx product, identity;
  product.mul(A, inverse);
  identity.resize(3, 3);
  identity.identity();
  product.print("A A^-1");
  printf("\nlargest |A A^-1 - I|: %.1e\n", largestDifference(product, identity));
}

static void singular() {
  printf("\n== A singular system ==\n");
  // The second row is twice the first: the rows are dependent, so there is no inverse, and
  // A x = b has either no solution or infinitely many.
  Matrx A;
  A.resize(2, 2);
  A.setRow(0, 1.0, 2.0);
  A.setRow(1, 2.0, 4.0);
  Matrx b;
  b.resize(2, 1);
  b.setCol(0, 3.0, 6.0);
  A.print("A");

  Matrx work = A;
  Matrx x = b;
  printf("\ngaussJordan returns %s\n", Matrx::gaussJordan(work, x) ? "true" : "false");
  work = A;
  printf("invert returns %s\n", work.invert() ? "true" : "false");
  printf("(both leave their matrices part-way through the elimination)\n");
}

int main(int argc, char** argv) {
  // No arguments: --help says what the program does, anything else is refused (exit 2).
  const char kUsage[] =
      "usage: linear-solve\n"
      "Solves a 3 x 3 system and inverts its matrix with Gauss-Jordan elimination, checks\n"
      "both by multiplying back, and shows what the elimination does with a singular matrix.\n";
  const int status = checkNoArguments("linear-solve", kUsage, argc, argv);
  if (status >= 0) return status;
  solveAndInvert();
  singular();
  return 0;
}
