#include "App.h"

int main(int argc, char** argv) {
    COlvekKestroProToolApp app(argc, argv);
    return app.InitInstance();
}
