/* Writes an XML document of about SIZE bytes shaped like the client's settings and server
 * directory files: groups of attribute-heavy empty elements beside elements with text. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: gen_xml size file\n");
    return 2;
  }
  const long size = atol(argv[1]);
  FILE* out = fopen(argv[2], "w");
  if (out == NULL) {
    perror(argv[2]);
    return 1;
  }
  fputs("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<buildsettings version=\"1.0\">\n", out);
  for (long group = 0; ftell(out) < size; ++group) {
    fprintf(out, "  <build id=\"%ld\">\n    <serverAddr type=\"%ld\">\n", group, group % 3);
    for (int i = 1; i <= 12; ++i) {
      fprintf(out, "      <server no=\"%d\" addr=\"10.%ld.%d.1\" name=\"server%d\" port=\"%d\"/>\n", i, group % 250, i,
              i, 7000 + i);
    }
    fputs("    </serverAddr>\n    <settings>\n", out);
    for (int i = 1; i <= 6; ++i) {
      fprintf(out, "      <item key=\"option%d\">value %ld of option %d</item>\n", i, group, i);
    }
    fputs("    </settings>\n  </build>\n", out);
  }
  fputs("</buildsettings>\n", out);
  return fclose(out) == 0 ? 0 : 1;
}
