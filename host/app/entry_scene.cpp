/*
 * Builds the boot screen in code: a tree of scene objects under the entry object, with small
 * one-colour sprites as pictures. The tree is made first and the component's references are filled
 * in last, all while activation is held back.
 */
#include "host/app/entry_scene.h"

#include "engine/core/scene_object.h"
#include "engine/render/texture.h"

namespace OrvanClient {
namespace {

engine::SceneObject* Child(engine::SceneObject* parent, const char* name) {
  auto* o = engine::SceneObject::Create(name);
  o->node()->SetParent(parent->node(), false);
  return o;
}

// A small plain picture so that the preload images hold real sprites and textures.
std::shared_ptr<engine::Sprite> SolidSprite(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  auto tex = std::make_shared<engine::Texture2D>(w, h);
  tex->SetName("preload_texture");
  // Four bytes a pixel: red, green, blue and an alpha of 255, which makes the picture opaque.
  for (size_t i = 0; i < tex->pixels.size(); i += 4) {
    tex->pixels[i] = r;
    tex->pixels[i + 1] = g;
    tex->pixels[i + 2] = b;
    tex->pixels[i + 3] = 255;
  }
  auto s = engine::Sprite::Create(tex, {0, 0, static_cast<float>(w), static_cast<float>(h)});
  s->SetName("preload_sprite");
  return s;
}

}  // namespace

OrvanClient* BuildEntryScene() {
  // Must come before the first Create. It holds back waking until the function returns, so
  // OrvanClient, added below with empty fields, wakes with all nine references set.
  engine::ActivationBatch batch;
  auto* entry = engine::SceneObject::Create(kEntryObjectName);
  auto* client = entry->AddComponent<OrvanClient>();

  auto* view = Child(entry, "PreLoadView");
  auto* bg = Child(view, "bg")->AddComponent<engine::Image>();
  bg->SetSprite(SolidSprite(16, 9, 20, 24, 32));
  auto* desc = Child(view, "descTxt")->AddComponent<engine::Text>();
  auto* trackObj = Child(view, "PreLoadViewScroll");
  auto* track = trackObj->AddComponent<engine::Image>();
  track->SetSprite(SolidSprite(4, 1, 60, 60, 60));
  auto* bar = Child(trackObj, "PreLoadViewScrollBar")->AddComponent<engine::Image>();
  bar->SetSprite(SolidSprite(4, 1, 80, 200, 80));
  bar->SetType(engine::Image::Type::Filled);
  // Zero width, so the bar starts empty; download progress becomes the x scale, 0.5 at half way.
  bar->node()->SetLocalScale({0, 1, 1});
  trackObj->SetActive(false);  // shown when a preload download starts
  auto* repair = Child(view, "RepairBtn")->AddComponent<engine::Button>();
  auto* box = Child(view, "MessageBox");
  auto* boxBtn = Child(box, "MessageBoxBtn")->AddComponent<engine::Button>();
  auto* closeBtn = Child(box, "CloseMessageBoxBtn")->AddComponent<engine::Button>();
  // Hidden only as a whole: the two buttons stay active themselves and appear together with the
  // box.
  box->SetActive(false);

  client->PreLoadView = engine::Ref<engine::SceneObject>(view);
  client->bgView = engine::Ref<engine::Image>(bg);
  client->descTxt = engine::Ref<engine::Text>(desc);
  client->PreLoadViewScroll = engine::Ref<engine::Image>(track);
  client->PreLoadViewScrollBar = engine::Ref<engine::Image>(bar);
  client->RepairBtn = engine::Ref<engine::Button>(repair);
  client->MessageBox = engine::Ref<engine::SceneObject>(box);
  client->MessageBoxBtn = engine::Ref<engine::Button>(boxBtn);
  client->CloseMessageBoxBtn = engine::Ref<engine::Button>(closeBtn);
  return client;
}

}  // namespace OrvanClient
