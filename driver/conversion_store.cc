#include "driver/conversion_store.h"

#include <cstring>

ConversionStore conversion_store;
bool conversion_store_written = false;

void reset_conversion_store() {
  std::memset(&conversion_store, 0, sizeof conversion_store);
  conversion_store_written = false;
}
