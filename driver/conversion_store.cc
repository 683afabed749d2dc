#include "driver/conversion_store.h"

#include <cstring>

ConversionStore conversion_store;

void reset_conversion_store() {
  std::memset(&conversion_store, 0, sizeof conversion_store);
}
