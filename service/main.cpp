// socketserver: the hotel database service, run in the foreground.
#include "service/startup.h"

int main(int argc, char** argv) { return processEntry(argc, argv); }
