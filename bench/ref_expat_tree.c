/* A minimal Expat program doing the same parse: the document into a tree of elements
 * (name, attribute pairs, text, children) and the tree freed again. Prints the heap the
 * tree held beside the document's size, and the time of the parse and the teardown. */
#include <expat.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* One element of the tree. Siblings form a singly linked list through next. first_child and
   last_child let a new child be appended without walking that list. parent lets End step back up. */
struct Node {
  char* name;
  char** attributes; /* name, value, ..., NULL */
  char* text;
  /* Bytes held in text, so each new run of character data is appended without scanning for the
     terminator. */
  size_t text_length;
  struct Node *first_child, *last_child, *next, *parent;
};

/* root is the first element opened. current is the element whose end tag is still awaited: NULL
   before the root opens and after it closes. */
struct Builder {
  struct Node *root, *current;
};

/* Heap copy of a NUL-terminated string, terminator included. */
static char* Copy(const char* text) {
  size_t length = strlen(text) + 1;
  return memcpy(malloc(length), text, length);
}

/* Expat passes the attributes as a NULL-terminated array alternating name and value, so count is
   twice the number of attributes. The copy keeps that layout. */
static void Start(void* user, const XML_Char* name, const XML_Char** attributes) {
  struct Builder* b = user;
  struct Node* node = calloc(1, sizeof(*node));
  node->name = Copy(name);
  size_t count = 0;
  while (attributes[count] != NULL) ++count;
  node->attributes = malloc((count + 1) * sizeof(char*));
  for (size_t i = 0; i < count; ++i) node->attributes[i] = Copy(attributes[i]);
  node->attributes[count] = NULL;
  node->parent = b->current;
  /* With no open element the node becomes the root. Otherwise it is appended after the parent's
     last child, which keeps document order. */
  if (b->current == NULL) {
    b->root = node;
  } else if (b->current->last_child == NULL) {
    b->current->first_child = b->current->last_child = node;
  } else {
    b->current->last_child->next = node;
    b->current->last_child = node;
  }
  b->current = node;
}

static void End(void* user, const XML_Char* name) {
  (void)name;
  struct Builder* b = user;
  /* Each end tag closes the current element, so moving to the parent mirrors the nesting. After
     the root closes, current is NULL again. */
  b->current = b->current->parent;
}

/* Expat may deliver one element's text in several calls, and whitespace between child elements
   arrives here too. Each call is appended to the current element's text. */
static void Text(void* user, const XML_Char* text, int length) {
  struct Builder* b = user;
  struct Node* node = b->current;
  /* Text outside any element is dropped. */
  if (node == NULL) return;
  node->text = realloc(node->text, node->text_length + (size_t)length + 1);
  memcpy(node->text + node->text_length, text, (size_t)length);
  node->text_length += (size_t)length;
  node->text[node->text_length] = '\0';
}

/* Walks each sibling list in a loop and recurses only into children, so recursion depth follows
   nesting depth, not sibling count. */
static void Free(struct Node* node) {
  while (node != NULL) {
    struct Node* next = node->next;
    Free(node->first_child);
    for (char** a = node->attributes; *a != NULL; ++a) free(*a);
    free(node->attributes);
    free(node->text);
    free(node->name);
    free(node);
    node = next;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: ref_expat_tree file\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  fseek(in, 0, SEEK_END);
  long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  char* text = malloc((size_t)size);
  if (fread(text, 1, (size_t)size, in) != (size_t)size) return 1;
  fclose(in);
  /* Heap in use before parsing. The document buffer is already allocated, so it is not counted. */
  const size_t before = mallinfo2().uordblks;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  struct Builder builder = {NULL, NULL};
  XML_Parser parser = XML_ParserCreate(NULL);
  XML_SetUserData(parser, &builder);
  XML_SetElementHandler(parser, Start, End);
  XML_SetCharacterDataHandler(parser, Text);
  if (XML_Parse(parser, text, (int)size, 1) != XML_STATUS_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], XML_ErrorString(XML_GetErrorCode(parser)));
    return 1;
  }
  /* The parser is freed before the second reading, so tree_bytes is the heap growth left by the
     tree alone. */
  XML_ParserFree(parser);
  const size_t tree_bytes = mallinfo2().uordblks - before;
  Free(builder.root);
  /* The timed span covers creating the parser, parsing, and freeing both the parser and the tree. */
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("tree_bytes %zu\ndoc_bytes %ld\nsection_s %.6f\n", tree_bytes, size,
         (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
  free(text);
  return 0;
}
