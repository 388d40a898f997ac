/*
 * Parses a literal JSON text into a new value on each call, so a test can erase or replace parts
 * of its copy without affecting another test. Tests address the records by position, such as
 * "/triggers/0/children/0", and one of them counts the keys, so a change in order or number has to
 * be matched there.
 */
#include "valid_request.h"

namespace quill::testing {

nlohmann::json valid_request() {
    // In the raw string "\\d" stays two backslashes, which JSON reads as one, so the pattern
    // receives "\d". The percentages mix 70 with 45.3125 because a number field has to accept both
    // forms.
    return nlohmann::json::parse(R"json({
      "version": 3,
      "inputVideo": "/home/u/Videos/match 1.mp4",
      "outputFolder": "/home/u/Videos/clips/",
      "videoWidth": 1920,
      "videoHeight": 1080,
      "samplesPerSecond": 2,
      "triggers": [
        {
          "version": 1,
          "id": "kill",
          "ai": "tesseract",
          "modelDir": "",
          "matchesRequired": 2,
          "cropFunction": {
            "version": 1,
            "x": 870, "y": 756, "width": 180, "height": 54,
            "xPercent": 45.3125, "yPercent": 70, "widthPercent": 9.375, "heightPercent": 5.5
          },
          "filters": [ { "version": 1, "r": 255, "g": 40, "b": 0, "threshold": 42.5 } ],
          "parser": { "version": 1, "_type": "regex", "regex": "(?ims)kill" },
          "children": [
            {
              "version": 1,
              "id": "streak",
              "title": "Kill streak",
              "parser": { "version": 1, "_type": "stat-tracker", "regex": "(?ims)(\\d+) kills" },
              "matchesRequired": 3
            }
          ],
          "debug": false
        },
        {
          "version": 1,
          "id": "victory",
          "ai": "tensorflow",
          "modelDir": "/models/victory",
          "matchesRequired": 1,
          "cropFunction": {
            "version": 1,
            "x": 0, "y": 0, "width": 0, "height": 0,
            "xPercent": 25, "yPercent": 12.5, "widthPercent": 50, "heightPercent": 75.25
          },
          "filters": [],
          "parser": { "version": 1, "_type": "none", "regex": "" },
          "children": [],
          "debug": true
        }
      ],
      "saveScreenshots": true
    })json");
}

}  // namespace quill::testing
