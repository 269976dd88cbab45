#pragma once
// Scenes and the scene manager: which scenes are loaded, which one new objects join, the frame
// loop's calls into behaviours.
#include <string>
#include <vector>

#include "engine/core/sibling_list.h"

namespace engine {

class SceneObject;
class SceneAccess;

class Scene {
 public:
  const std::string& name() const { return name_; }
  int handle() const { return handle_; }
  SiblingView<SceneObject> roots() const { return roots_.view(); }
  bool isLoaded() const { return loaded_; }

 private:
  friend class SceneAccess;
  std::string name_;
  int handle_ = 0;
  bool loaded_ = true;
  SiblingList<SceneObject> roots_;
};

class SceneManager {
 public:
  static Scene* activeScene();
  // Unloads every scene but the survivors' and makes a new, empty active scene. Objects marked
  // with DontDestroyOnLoad live on in their own scene.
  static Scene* LoadScene(const std::string& name);
  static Scene* persistentScene();  // "DontDestroyOnLoad"
  static void DontDestroyOnLoad(SceneObject* obj);  // moves its root there
  static std::vector<Scene*> loadedScenes();
  static size_t objectCount();
  // Destroys every scene object at once (end of the run, tests).
  static void DestroyAll();

  // Frame loop: Start of what has not started, then Update; then LateUpdate.
  static void RunUpdate();
  static void RunLateUpdate();
  static void BroadcastApplicationPause(bool paused);
  static void BroadcastApplicationFocus(bool focused);
  static void BroadcastApplicationQuit();
};

// While alive, components added and objects made wake and enable only when it ends, so a
// template or a clone is complete (fields and references set) before any Awake runs.
class ActivationBatch {
 public:
  ActivationBatch();
  ~ActivationBatch();
  static bool active();
};

}  // namespace engine
