// Asio is built with separate compilation: its implementation is compiled here, once, for the whole
// program (every other file sees only declarations).
#include <boost/asio/impl/src.hpp>
