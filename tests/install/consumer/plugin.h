// A shared library of the consumer's own, built on the installed package.
#ifndef VORN_CONSUMER_PLUGIN_H
#define VORN_CONSUMER_PLUGIN_H
#include <cstddef>

// A Mat3 product, a Matrx and a BMP round trip through `path`, summed up in `text`;
// false when the BMP functions fail.
bool pluginRoundTrip(const char* path, char* text, size_t size);

#endif
