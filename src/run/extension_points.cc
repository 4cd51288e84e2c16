/*
 * Holds the run's hooks and tells whether any registered padding still keeps its gaps.
 */
#include "run/extension_points.h"

run_local<extension_points> run_hooks;

bool extension_points::padding_in_force() const {
  for (const file_padding& padding : placement.padding) {
    // Padding without an in_force function counts as not in force.
    if (padding.in_force && padding.in_force()) return true;
  }
  return false;
}
