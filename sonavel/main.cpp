/*
 * Entry point: hands the arguments to RunSonavel and returns its code.
 */
#include "sonavel/VoiceStart.h"

int main(int argc, char** argv) { return sonavel::RunSonavel(argc, argv); }
