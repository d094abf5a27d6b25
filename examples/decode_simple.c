/* A PDF CCITTFaxDecode stream (K=-1, Columns=N) from memory to a PBM on standard output. */
#include <rawfax/simple.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
    /* Static, since 4 MiB could overrun the stack. */
    static unsigned char data[1 << 22];
    /* A wrong argument count leaves in null, so it shares the usage message with a file that
       cannot be opened. */
    FILE *in = argc == 3 ? fopen(argv[1], "rb") : NULL;
    if (in == NULL) return fprintf(stderr, "usage: decode_simple FILE COLUMNS\n"), 2;
    size_t size = fread(data, 1, sizeof data, in);
    fclose(in);
    /* Binary PBM stores black as 1, hence the flag: the rows can be written out unchanged. */
    rawfax_decode_params params = {sizeof params, -1, atoi(argv[2]), 0, RAWFAX_BLACK_IS_1, 0};
    rawfax_image image = RAWFAX_IMAGE_INIT; rawfax_report report = RAWFAX_REPORT_INIT;
    int result = rawfax_decode(data, size, &params, &image, &report);
    if (result != RAWFAX_OK) return fprintf(stderr, "%s: %s\n", argv[1], rawfax_result_text(result)), 1;
    printf("P4\n%d %d\n", image.width, image.height);
    fwrite(image.data, (size_t)image.stride, (size_t)image.height, stdout);
    /* Goes to stderr because stdout carries the image. */
    fprintf(stderr, "%d rows, %d clean\n", report.rows, report.rows_clean);
    rawfax_free(image.data);
}
