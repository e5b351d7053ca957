/* The yardstick for the whole-program timing: a plain C program that asks
 * for the point count, reads the series from autocor.dat, prints the same
 * "S=" lines, the mean and sigma, and writes the same lags to autograf.dat,
 * all in double with no rounding rules and stdio buffering. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    int n = 0;
    printf("Number input points\n? ");
    fflush(stdout);
    if (scanf("%d", &n) != 1 || n < 2) return 1;
    FILE *in = fopen("autocor.dat", "r");
    if (!in) return 1;
    double *x = malloc(sizeof *x * (size_t)n);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        if (fscanf(in, " %lf ,", &x[i]) != 1) return 1;
        sum += x[i];
        printf("S= %.16g \n", sum);
    }
    fclose(in);
    double mean = sum / n, squares = 0;
    for (int i = 0; i < n; ++i) squares += (mean - x[i]) * (mean - x[i]);
    printf("priemer= %.16g \nsigma  = %.16g \n", mean, sqrt(squares / ((double)n * (n - 1))));
    double variance = squares / n;
    FILE *out = fopen("autograf.dat", "w");
    if (!out) return 1;
    for (int lag = 0; lag <= n / 4; ++lag) {
        double s = 0;
        for (int i = 0; i + lag < n; ++i) s += (x[i + lag] - mean) * (x[i] - mean);
        fprintf(out, " %d             %.16g \r\n", lag, s / (n - lag) / variance);
    }
    fclose(out);
    free(x);
    return 0;
}
