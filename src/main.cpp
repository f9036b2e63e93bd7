/*
 * Hands the process arguments to the application and returns its result.
 */
#include "bootstrap/app.hpp"

int main(int argc, char** argv) { return orvane::bootstrap::app::run(argc, argv); }
